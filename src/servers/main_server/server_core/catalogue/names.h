// names.h -- the checks on names and texts that clients send, so that no
// value can break a line of the save file or a path.
#pragma once

#include <optional>
#include <string>

enum class NameKind { catalogue, server };

// Longest names the save file's readers take.
constexpr std::size_t kCatalogueNameMax = 199;
constexpr std::size_t kServerNameMax = 99;

// What is wrong with a directory, movie (catalogue) or server name, as a
// phrase such as "it holds a line end"; nothing when the name is good.
std::optional<std::string> name_problem(const std::string& name, NameKind kind);

// The same for a description text: only line ends are refused.
std::optional<std::string> text_problem(const std::string& text);
