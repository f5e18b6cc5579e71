// Windows 2000 reach: every function the launcher imports is on the reviewed
// list of Windows 2000 exports, and that list holds no secure-CRT function.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "pe_reader.h"

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
}

std::set<std::string> allowed()
{
    std::set<std::string> list;
    std::ifstream in(LOCKMERE_ALLOWED_IMPORTS);
    EXPECT_TRUE(in.good()) << LOCKMERE_ALLOWED_IMPORTS;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string dll, function;
        fields >> dll >> function;
        EXPECT_FALSE(function.empty()) << "malformed line: " << line;
        list.insert(lower(dll) + " " + function);
    }
    return list;
}

TEST(Imports, OnlyWindows2000Exports)
{
    PeFile pe;
    std::string error;
    ASSERT_TRUE(pe_read_file(LOCKMERE_EXE, &pe, &error)) << error;
    ASSERT_FALSE(pe.imports.empty());
    const std::set<std::string> list = allowed();
    for (const PeImport &imp : pe.imports) {
        EXPECT_FALSE(imp.function.empty()) << imp.dll << " import by ordinal " << imp.ordinal;
        EXPECT_TRUE(list.count(lower(imp.dll) + " " + imp.function))
            << imp.dll << " " << imp.function << " is not a reviewed Windows 2000 export";
    }
}

TEST(Imports, ListHoldsNoSecureCrt)
{
    for (const std::string &entry : allowed()) {
        const std::string function = entry.substr(entry.find(' ') + 1);
        const bool secure = function.size() > 2 && function.compare(function.size() - 2, 2, "_s") == 0;
        EXPECT_FALSE(secure) << entry << " is a secure-CRT function, missing from Windows 2000's msvcrt.dll";
    }
}

}  // namespace
