#pragma once

#include <string>

/// One request header.
class HTTPHeader {
public:
  const std::string& headerName() const { return m_name; }
  const std::string& headerValue() const { return m_value; }
  void setHeaderName(std::string name) { m_name = std::move(name); }
  void setHeaderValue(std::string value) { m_value = std::move(value); }

private:
  std::string m_name;
  std::string m_value;
};
