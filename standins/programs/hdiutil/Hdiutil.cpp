// The machine's disk-image tool. An image is a file that ends in a 512-byte "koly" trailer; attaching one makes
// its mount point (a folder, under the root's /Volumes unless one is given) and records it in the root's
// var/run/hdiutil.json. An image whose data starts with "HCVOLUME\n" carries files for its volume: each a line with
// its relative path, a line with its size and its bytes; attaching writes them below the mount point.
//
//   hdiutil attach IMAGE [-mountpoint FOLDER] [-plist] [-quiet] [-readonly -nobrowse -noverify ...]
//   hdiutil detach MOUNT-POINT|DEVICE [-quiet] [-force]
//   hdiutil info [-plist]

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>
#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/FileContents.h"
#include "os/Root.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kTrailerSize = 512;
constexpr int kFailed = 1;

std::string stateFile() {
  return os::underRoot("/var/run/hdiutil.json");
}

Json::Value readState() {
  Json::Value state(Json::arrayValue);
  if (const auto text = os::readFile(stateFile())) {
    Json::CharReaderBuilder builder;
    std::string problem;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text->data(), text->data() + text->size(), &state, &problem) || !state.isArray()) {
      state = Json::arrayValue;
    }
  }
  return state;
}

bool writeState(const Json::Value& state) {
  std::error_code error;
  fs::create_directories(fs::path(stateFile()).parent_path(), error);
  return os::writeFileAtomically(stateFile(), Json::writeString(Json::StreamWriterBuilder(), state));
}

std::string normalised(const std::string& path) {
  std::string text = fs::absolute(path).lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

bool isImage(const std::string& path) {
  const auto bytes = os::readFile(path);
  return bytes && bytes->size() >= kTrailerSize && bytes->compare(bytes->size() - kTrailerSize, 4, "koly") == 0;
}

constexpr std::string_view kVolumeMagic = "HCVOLUME\n";

/// Writes the files that the image carries below `folder`; false for a malformed list or a path that leads out.
bool writeVolumeFiles(const std::string& imagePath, const std::string& folder) {
  const auto bytes = os::readFile(imagePath);
  if (!bytes || !bytes->starts_with(kVolumeMagic)) return true;
  const std::string_view data = std::string_view(*bytes).substr(0, bytes->size() - kTrailerSize);
  size_t at = kVolumeMagic.size();
  while (at < data.size()) {
    const size_t nameEnd = data.find('\n', at);
    const size_t sizeEnd = nameEnd == std::string_view::npos ? nameEnd : data.find('\n', nameEnd + 1);
    if (sizeEnd == std::string_view::npos) return false;
    const fs::path name(std::string(data.substr(at, nameEnd - at)));
    const size_t size =
        std::strtoull(std::string(data.substr(nameEnd + 1, sizeEnd - nameEnd - 1)).c_str(), nullptr, 10);
    if (name.is_absolute() || name.lexically_normal().string().starts_with("..") || sizeEnd + 1 + size > data.size()) {
      return false;
    }
    const fs::path target = fs::path(folder) / name;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (!os::writeFileAtomically(target.string(), data.substr(sizeEnd + 1, size))) return false;
    at = sizeEnd + 1 + size;
  }
  return true;
}

plist_t entities(const Json::Value& image) {
  plist_t list = plist_new_array();
  plist_t disk = plist_new_dict();
  plist_dict_set_item(disk, "content-hint", plist_new_string("GUID_partition_scheme"));
  plist_dict_set_item(disk, "dev-entry", plist_new_string(image["device"].asCString()));
  plist_dict_set_item(disk, "potentially-mountable", plist_new_bool(0));
  plist_array_append_item(list, disk);
  plist_t volume = plist_new_dict();
  plist_dict_set_item(volume, "content-hint", plist_new_string("Apple_HFS"));
  plist_dict_set_item(volume, "dev-entry", plist_new_string((image["device"].asString() + "s1").c_str()));
  plist_dict_set_item(volume, "mount-point", plist_new_string(image["mountPoint"].asCString()));
  plist_dict_set_item(volume, "potentially-mountable", plist_new_bool(1));
  plist_array_append_item(list, volume);
  return list;
}

void printPlist(plist_t root) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  std::fwrite(xml, 1, length, stdout);
  std::free(xml);
  plist_free(root);
}

int failWith(const char* verb, const char* reason) {
  std::fprintf(stderr, "hdiutil: %s failed - %s\n", verb, reason);
  return kFailed;
}

int attach(const std::string& imagePath, const std::optional<std::string>& mountPoint, bool asPlist, bool quiet) {
  if (!isImage(imagePath)) return failWith("attach", "image not recognized");
  const std::string image = normalised(imagePath);
  Json::Value state = readState();
  const Json::Value* found = nullptr;
  int nextDisk = 2;
  for (const Json::Value& attached : state) {
    if (attached["image"].asString() == image) found = &attached;
    nextDisk = std::max(nextDisk, std::atoi(attached["device"].asCString() + 9) + 1);
  }
  if (found && mountPoint && normalised(*mountPoint) != (*found)["mountPoint"].asString()) {
    return failWith("attach", "Resource busy");
  }
  Json::Value record;
  if (found) {
    record = *found;
  } else {
    const std::string folder =
        mountPoint ? normalised(*mountPoint) : os::underRoot("/Volumes/" + fs::path(image).stem().string());
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return failWith("attach", "mount point could not be created");
    if (!writeVolumeFiles(imagePath, folder)) return failWith("attach", "image not recognized");
    record["image"] = image;
    record["mountPoint"] = folder;
    record["device"] = "/dev/disk" + std::to_string(nextDisk);
    record["carriesFiles"] = os::readFile(imagePath).value_or("").starts_with(kVolumeMagic);
    state.append(record);
    if (!writeState(state)) return failWith("attach", "cannot record the image");
  }
  if (asPlist) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "system-entities", entities(record));
    printPlist(root);
  } else if (!quiet) {
    std::printf("%s\tGUID_partition_scheme\t\n%ss1\tApple_HFS\t%s\n", record["device"].asCString(),
                record["device"].asCString(), record["mountPoint"].asCString());
  }
  return 0;
}

int detach(const std::string& target, bool quiet) {
  Json::Value state = readState();
  Json::Value kept(Json::arrayValue);
  std::optional<Json::Value> detached;
  const std::string wanted = target.starts_with("/dev/") ? target : normalised(target);
  for (const Json::Value& attached : state) {
    const std::string device = attached["device"].asString();
    if (!detached && (attached["mountPoint"].asString() == wanted || device == wanted || device + "s1" == wanted)) {
      detached = attached;
    } else {
      kept.append(attached);
    }
  }
  if (!detached) return failWith("detach", "No such file or directory");
  if (!writeState(kept)) return failWith("detach", "cannot record the image");
  std::error_code error;
  // The volume's files go with it; a mount point is otherwise only removed when empty.
  if ((*detached)["carriesFiles"].asBool()) {
    fs::remove_all((*detached)["mountPoint"].asString(), error);
  } else {
    fs::remove((*detached)["mountPoint"].asString(), error);
  }
  if (!quiet) std::printf("\"%s\" ejected.\n", (*detached)["device"].asCString());
  return 0;
}

int info(bool asPlist) {
  const Json::Value state = readState();
  if (!asPlist) {
    for (const Json::Value& attached : state) {
      std::printf("================================================\nimage-path      : %s\n%s\t%s\n",
                  attached["image"].asCString(), attached["device"].asCString(), attached["mountPoint"].asCString());
    }
    return 0;
  }
  plist_t images = plist_new_array();
  for (const Json::Value& attached : state) {
    plist_t image = plist_new_dict();
    plist_dict_set_item(image, "image-path", plist_new_string(attached["image"].asCString()));
    plist_dict_set_item(image, "system-entities", entities(attached));
    plist_array_append_item(images, image);
  }
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "framework", plist_new_string("1"));
  plist_dict_set_item(root, "images", images);
  printPlist(root);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.empty()) return failWith("usage", "hdiutil attach|detach|info");
  const std::string& verb = arguments[0];
  std::optional<std::string> target;
  std::optional<std::string> mountPoint;
  bool asPlist = false;
  bool quiet = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-mountpoint" && i + 1 < arguments.size()) {
      mountPoint = arguments[++i];
    } else if (argument == "-plist") {
      asPlist = true;
    } else if (argument == "-quiet") {
      quiet = true;
    } else if (argument.starts_with('-')) {
      continue;  // -readonly, -nobrowse and the like change nothing here
    } else if (!target) {
      target = argument;
    }
  }
  if (verb == "attach" && target) return attach(*target, mountPoint, asPlist, quiet);
  if (verb == "detach" && target) return detach(*target, quiet);
  if (verb == "info") return info(asPlist);
  return failWith(verb.c_str(), "unknown verb or missing argument");
}
