#include "standins/Crailbox.h"

#include "platform/files/FileUtils.h"
#include "platform/xml/XmlBuilder.h"

namespace standins {

void installCrailbox(const Sandbox& sandbox, const std::string& code, const std::string& version) {
  std::string common;
  TamselUtils::FileUtils::GetDirectoryPath(TamselUtils::FileUtils::kDesktopCommon, common);
  const std::string crailbox = common + "/Crailbox";
  sandbox.install("Crail.dylib", crailbox + "/Crail.dylib");
  std::string products;
  if (!code.empty()) {
    products = XmlBuilder("ProductInfo")
                   .add("SAPCode", code)
                   .add("ScrivoVersion", version)
                   .add("Platform", "osx10-64")
                   .add("BuildVersion", version + ".0")
                   .add("DisplayName", code)
                   .add("Executable", sandbox.install("hearth-desktop-app", crailbox + "/viewer"))
                   .str();
  }
  sandbox.writeFile(crailbox + "/fixture.xml", "<Crail><ProductsInfo>" + products + "</ProductsInfo></Crail>");
}

}  // namespace standins
