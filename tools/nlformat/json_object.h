// JSON objects of one line, built member by member, whose strings are
// valid UTF-8 whatever bytes they were given.
#pragma once

#include <string>
#include <string_view>

namespace nlformat {

// bytes as a JSON string: made valid UTF-8 (to_valid_utf8), then '"' and
// '\\' escaped, and every control character (C0, DEL and C1) written as a
// \uXXXX escape; other characters as they are.
std::string json_string(std::string_view bytes);

// Builds "{"key":value,...}" in the order the members are added.
class JsonObject {
public:
	JsonObject &number(std::string_view key, long long value)
	{
		return raw(key, std::to_string(value));
	}
	JsonObject &string(std::string_view key, std::string_view value)
	{
		return raw(key, json_string(value));
	}
	// A client's text: null when the module stored it as having no value
	// ("NULL"), else the string.
	JsonObject &text(std::string_view key, std::string_view value)
	{
		return value == "NULL" ? raw(key, "null") : string(key, value);
	}
	JsonObject &raw(std::string_view key, std::string_view json)
	{
		body_ += body_.empty() ? "{" : ",";
		body_ += json_string(key);
		body_ += ':';
		body_ += json;
		return *this;
	}
	std::string str() const { return body_.empty() ? "{}" : body_ + "}"; }

private:
	std::string body_;
};

} // namespace nlformat
