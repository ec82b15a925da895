// Text and paths as the system holds them: the wide strings that every path
// of the program is, made from the paths and UTF-8 text of the public
// interface, and the bytes that show them. One of the platform seam's
// headers (the others: file_system.h, system_names.h, terminal.h,
// interrupts.h, console_processes.h, command_arguments.h, thread_limits.h,
// crypto.h), each implemented once in a _posix.cpp and once in a
// _windows.cpp source, with the same meaning on both.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace morvale {

// A wide path. On Windows a UTF-16 string; on POSIX each character holds one
// byte of the system's file name, so any name survives the trip unchanged.
using WideString = std::wstring;

// A path of the public interface as the wide path of the file system
// (file_system.h), and back: on Windows its UTF-16 text, on POSIX one
// character per byte of the system's name.
WideString PathToWide(const std::filesystem::path& path);
std::filesystem::path WideToPath(const WideString& path);

// A UTF-8 path handed to the C interface or to Python as a path of the
// public interface: on Windows its UTF-16 text, refused (false, `path` left
// alone) when it is not well-formed UTF-8, since a stand-in character could
// let two names reach one file; on POSIX the system's bytes as they are.
bool PathFromUtf8(std::string_view utf8, std::filesystem::path* path);

// A name of the public interface (UTF-8: a package's base name) as a wide
// name, by the rule of resource names: on POSIX one character per byte, on
// Windows the characters of each name between separators that is
// well-formed UTF-8, one character per byte of any other.
WideString NameToWide(std::string_view utf8);

// Bytes that show a wide string in a message: on POSIX each character's byte,
// on Windows UTF-8 (a lone surrogate in the three-byte form of its value).
// Never fails, whatever the locale. Bytes that are not UTF-8 show as U+FFFD
// only where they reach a console (terminal.h).
std::string DisplayBytes(const wchar_t* text, size_t length);

}  // namespace morvale
