// A small reader of 32-bit PE files for the tests and checks that run on the
// build host: headers, the resource tree and the import table.
#ifndef LOCKMERE_TESTS_SUPPORT_PE_READER_H
#define LOCKMERE_TESTS_SUPPORT_PE_READER_H

#include <cstdint>
#include <string>
#include <vector>

struct PeResourceKey {
    // A name or a type is an ordinal when `name` is empty.
    std::uint32_t id = 0;
    std::u16string name;
};

struct PeResource {
    PeResourceKey type;
    PeResourceKey name;
    std::uint32_t language = 0;
    std::vector<std::uint8_t> data;
};

struct PeImport {
    std::string dll;
    std::string function;  // empty for an import by ordinal
    std::uint32_t ordinal = 0;
};

struct PeFile {
    std::uint16_t machine = 0;
    std::uint16_t characteristics = 0;
    std::uint32_t timestamp = 0;
    std::uint16_t magic = 0;
    std::uint16_t subsystem = 0;
    std::uint16_t dll_characteristics = 0;
    std::uint16_t os_version[2] = {0, 0};
    std::uint16_t subsystem_version[2] = {0, 0};
    std::vector<std::string> section_names;
    std::vector<PeResource> resources;
    std::vector<PeImport> imports;
};

// Reads the file at `path`; returns false with `error` set when it is not a PE32 file
// or a table points outside it.
bool pe_read_file(const std::string &path, PeFile *pe, std::string *error);
bool pe_parse(const std::vector<std::uint8_t> &bytes, PeFile *pe, std::string *error);

// The first resource of that type and name (ordinals), or nullptr.
const PeResource *pe_find(const PeFile &pe, std::uint32_t type, std::uint32_t id, std::uint32_t language);
const PeResource *pe_find(const PeFile &pe, const std::u16string &type, const std::u16string &name);

#endif
