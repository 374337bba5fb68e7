// Site configuration: a setting NAME is taken from the environment variable VEND_NAME, else
// from the line "NAME = value" of the configuration file, else its shipped value. The
// configuration file is the one VEND_CONFIG names, else "vend.conf" in the current
// directory when it exists. Lines starting with # are comments.
#pragma once
#include <string>
#include <string_view>

namespace rt::config {

std::string text(std::string_view name, std::string_view shipped);
long number(std::string_view name, long shipped);
// Forgets what was read, so that tests can change the environment.
void reload();

}  // namespace rt::config
