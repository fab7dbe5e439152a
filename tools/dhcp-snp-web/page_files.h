// The status page's files, built into the program from page/ (nothing is
// fetched from elsewhere).
#pragma once

#include <span>
#include <string_view>

namespace web {

struct PageFile {
	const char *path; // as requested: "/", "/app.js", ...
	std::string_view body;
	const char *type; // Content-Type
};

std::span<const PageFile> page_files();

} // namespace web
