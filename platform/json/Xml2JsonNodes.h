#pragma once

// The steps of xml2json, for its own source and its tests only: the parsers' headers stay out of the public one.

#include <rapidjson/document.h>
#include <rapidxml/rapidxml.hpp>

#include <string>

using Xml2JsonAllocator = rapidjson::Document::AllocatorType;

/// Converts one node into `value`, its children first.
void traverse_node(rapidxml::xml_node<>* node, rapidjson::Value& value, Xml2JsonAllocator& allocator);

/// Adds a string member "@name" to `object` for each attribute of `node`, in document order.
void add_attributes(rapidxml::xml_node<>* node, rapidjson::Value& object, Xml2JsonAllocator& allocator);

/// Adds `child` to the member `name` that `object` has already, which becomes an array if it was not one, and moves
/// to the end of the object.
void to_array_form(const std::string& name, rapidjson::Value& object, rapidjson::Value& child,
                   Xml2JsonAllocator& allocator);
/// The same with `node`'s name.
void to_array_form_node(rapidxml::xml_node<>* node, rapidjson::Value& object, rapidjson::Value& child,
                        Xml2JsonAllocator& allocator);
