/*
 * Parses XML text into a tree of nodes, rebuilds that tree as a JSON document and writes the
 * document as one string. xml2json handles the top-level nodes, traverse_node calls itself for the
 * children, and attributes and repeated names go to add_attributes and to_array_form. They build
 * in the allocator of a single document, so nested values live as long as it does. RapidJSON moves
 * a value that is assigned or added and leaves the source null, so a value must not be read after
 * it was handed on.
 */
#include "platform/json/Xml2Json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <exception>
#include <map>
#include <vector>

#include "platform/json/Xml2JsonNodes.h"

namespace {

constexpr const char* kTextName = "#text";
constexpr const char* kAttributePrefix = "@";

std::string nameOf(const rapidxml::xml_base<>& named) {
  return {named.name(), named.name_size()};
}

// CDATA counts as text too. An element holding the text a, an empty element b and the text c
// becomes {"b":null,"#text":["a","c"]}.
bool isText(const rapidxml::xml_node<>* node) {
  return node->type() == rapidxml::node_data || node->type() == rapidxml::node_cdata;
}

// Copies the characters into the allocator, because the names passed in are local strings that end
// before the document is written.
rapidjson::Value jsonString(const char* text, std::size_t size, Xml2JsonAllocator& allocator) {
  return {text, static_cast<rapidjson::SizeType>(size), allocator};
}

}  // namespace

void traverse_node(rapidxml::xml_node<>* node, rapidjson::Value& value, Xml2JsonAllocator& allocator) {
  value.SetObject();
  if (isText(node)) {
    value = jsonString(node->value(), node->value_size(), allocator);
    return;
  }
  if (node->type() != rapidxml::node_element) return;

  rapidxml::xml_node<>* const first = node->first_node();
  // A lone CDATA child does not take this shortcut. It goes through the loop below and gives
  // {"#text":"x"}, where plain data gives just "x".
  const bool onlyData = first && first->type() == rapidxml::node_data && !first->next_sibling();
  if (node->first_attribute()) {
    if (onlyData) {
      value.AddMember(rapidjson::StringRef(kTextName), jsonString(first->value(), first->value_size(), allocator),
                      allocator);
      add_attributes(node, value, allocator);
      return;
    }
    add_attributes(node, value, allocator);
    if (!first) return;
  } else if (!first) {
    value.SetNull();
    return;
  } else if (onlyData) {
    value = jsonString(first->value(), first->value_size(), allocator);
    return;
  }

  std::map<std::string, int> counts;
  for (rapidxml::xml_node<>* child = first; child; child = child->next_sibling()) {
    const std::string name = isText(child) ? kTextName : nameOf(*child);
    rapidjson::Value converted;
    traverse_node(child, converted, allocator);
    // The first child of a name is a plain member, and a repeat turns it into an array: children
    // a=1, b=2, a=3 end as {"b":"2","a":["1","3"]}.
    if (++counts[name] == 1) {
      value.AddMember(jsonString(name.data(), name.size(), allocator), converted, allocator);
    } else {
      to_array_form(name, value, converted, allocator);
    }
  }
}

void add_attributes(rapidxml::xml_node<>* node, rapidjson::Value& object, Xml2JsonAllocator& allocator) {
  for (rapidxml::xml_attribute<>* attribute = node->first_attribute(); attribute;
       attribute = attribute->next_attribute()) {
    const std::string name = kAttributePrefix + nameOf(*attribute);
    object.AddMember(jsonString(name.data(), name.size(), allocator),
                     jsonString(attribute->value(), attribute->value_size(), allocator), allocator);
  }
}

void to_array_form(const std::string& name, rapidjson::Value& object, rapidjson::Value& child,
                   Xml2JsonAllocator& allocator) {
  const auto member = object.FindMember(jsonString(name.data(), name.size(), allocator));
  if (member == object.MemberEnd()) return;
  rapidjson::Value array;
  // traverse_node yields a string, null or an object, so an array found here was made by an
  // earlier repeat and can simply grow.
  if (member->value.IsArray()) {
    array = member->value;  // moves
  } else {
    array.SetArray();
    array.PushBack(member->value, allocator);
  }
  array.PushBack(child, allocator);
  // Removing puts the last member in the freed place, and the array goes to the end.
  object.RemoveMember(member);
  object.AddMember(jsonString(name.data(), name.size(), allocator), array, allocator);
}

void to_array_form_node(rapidxml::xml_node<>* node, rapidjson::Value& object, rapidjson::Value& child,
                        Xml2JsonAllocator& allocator) {
  to_array_form(nameOf(*node), object, child, allocator);
}

std::string xml2json(const char* xml) {
  // The parser writes into its text.
  std::vector<char> text(xml ? xml : "", (xml ? xml : "") + std::strlen(xml ? xml : "") + 1);
  rapidjson::Document json;
  // A new document is null, and AddMember needs an object.
  json.SetObject();
  try {
    rapidxml::xml_document<> document;
    document.parse<0>(text.data());
    for (rapidxml::xml_node<>* node = document.first_node(); node; node = node->next_sibling()) {
      rapidjson::Value converted;
      traverse_node(node, converted, json.GetAllocator());
      const std::string name = nameOf(*node);
      json.AddMember(jsonString(name.data(), name.size(), json.GetAllocator()), converted, json.GetAllocator());
    }
  } catch (const std::exception&) {
    return "";  // rapidxml::parse_error, or no memory
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  json.Accept(writer);
  return {buffer.GetString(), buffer.GetSize()};
}
