#include "pe_reader.h"

#include <cstdio>

namespace {

struct Reader {
    const std::vector<std::uint8_t> &b;
    bool ok = true;

    bool has(std::size_t off, std::size_t n) const { return off <= b.size() && n <= b.size() - off; }
    std::uint32_t u8(std::size_t off) { if (!has(off, 1)) { ok = false; return 0; } return b[off]; }
    std::uint32_t u16(std::size_t off) { return u8(off) | u8(off + 1) << 8; }
    std::uint32_t u32(std::size_t off) { return u16(off) | u16(off + 2) << 16; }
};

struct Section {
    std::uint32_t va, vsize, raw, rawsize;
};

struct Image {
    Reader r;
    std::vector<Section> sections;

    // File offset of a relative virtual address, or SIZE_MAX.
    std::size_t offset(std::uint32_t rva) const
    {
        for (const Section &s : sections) {
            std::uint32_t span = s.vsize > s.rawsize ? s.vsize : s.rawsize;
            if (rva >= s.va && rva - s.va < span) {
                if (rva - s.va >= s.rawsize) return SIZE_MAX;
                return s.raw + (rva - s.va);
            }
        }
        return SIZE_MAX;
    }
};

bool read_key(Image &img, std::size_t rsrc, std::uint32_t raw, PeResourceKey *key)
{
    if (!(raw & 0x80000000u)) {
        key->id = raw;
        return true;
    }
    std::size_t at = rsrc + (raw & 0x7fffffffu);
    std::uint32_t len = img.r.u16(at);
    for (std::uint32_t i = 0; i < len; i++) key->name.push_back(static_cast<char16_t>(img.r.u16(at + 2 + 2 * i)));
    return img.r.ok;
}

bool walk_resources(Image &img, std::size_t rsrc, PeFile *pe, std::string *error)
{
    auto entries = [&](std::size_t dir, std::vector<std::pair<std::uint32_t, std::uint32_t>> *out) {
        std::uint32_t named = img.r.u16(dir + 12), ids = img.r.u16(dir + 14);
        for (std::uint32_t i = 0; i < named + ids; i++)
            out->push_back({img.r.u32(dir + 16 + 8 * i), img.r.u32(dir + 20 + 8 * i)});
        return img.r.ok;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> types;
    if (!entries(rsrc, &types)) { *error = "resource directory truncated"; return false; }
    for (auto &t : types) {
        if (!(t.second & 0x80000000u)) { *error = "resource type without a directory"; return false; }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> names;
        if (!entries(rsrc + (t.second & 0x7fffffffu), &names)) { *error = "resource names truncated"; return false; }
        for (auto &n : names) {
            if (!(n.second & 0x80000000u)) { *error = "resource name without a directory"; return false; }
            std::vector<std::pair<std::uint32_t, std::uint32_t>> langs;
            if (!entries(rsrc + (n.second & 0x7fffffffu), &langs)) { *error = "resource languages truncated"; return false; }
            for (auto &l : langs) {
                PeResource res;
                if (!read_key(img, rsrc, t.first, &res.type) || !read_key(img, rsrc, n.first, &res.name)) {
                    *error = "resource name string truncated";
                    return false;
                }
                res.language = l.first;
                std::size_t entry = rsrc + (l.second & 0x7fffffffu);
                std::uint32_t rva = img.r.u32(entry), size = img.r.u32(entry + 4);
                std::size_t off = img.offset(rva);
                if (!img.r.ok || off == SIZE_MAX || !img.r.has(off, size)) {
                    *error = "resource data outside the file";
                    return false;
                }
                res.data.assign(img.r.b.begin() + off, img.r.b.begin() + off + size);
                pe->resources.push_back(std::move(res));
            }
        }
    }
    return true;
}

bool read_cstring(Image &img, std::size_t off, std::string *s)
{
    for (;;) {
        if (!img.r.has(off, 1)) return false;
        char c = static_cast<char>(img.r.b[off++]);
        if (!c) return true;
        s->push_back(c);
    }
}

bool walk_imports(Image &img, std::uint32_t rva, PeFile *pe, std::string *error)
{
    for (std::size_t desc = img.offset(rva);; desc += 20) {
        if (desc == SIZE_MAX || !img.r.has(desc, 20)) { *error = "import table outside the file"; return false; }
        std::uint32_t lookup = img.r.u32(desc), name = img.r.u32(desc + 12), thunks = img.r.u32(desc + 16);
        if (!lookup && !name && !thunks) return true;
        std::string dll;
        if (!read_cstring(img, img.offset(name), &dll)) { *error = "import DLL name outside the file"; return false; }
        std::size_t t = img.offset(lookup ? lookup : thunks);
        for (;; t += 4) {
            if (t == SIZE_MAX || !img.r.has(t, 4)) { *error = "import thunks outside the file"; return false; }
            std::uint32_t v = img.r.u32(t);
            if (!v) break;
            PeImport imp;
            imp.dll = dll;
            if (v & 0x80000000u) {
                imp.ordinal = v & 0xffff;
            } else if (!read_cstring(img, img.offset(v) == SIZE_MAX ? SIZE_MAX : img.offset(v) + 2, &imp.function)) {
                *error = "import name outside the file";
                return false;
            }
            pe->imports.push_back(imp);
        }
    }
}

}  // namespace

bool pe_parse(const std::vector<std::uint8_t> &bytes, PeFile *pe, std::string *error)
{
    Image img{Reader{bytes}, {}};
    Reader &r = img.r;
    if (r.u16(0) != 0x5a4d) { *error = "no MZ header"; return false; }
    std::size_t nt = r.u32(0x3c);
    if (r.u32(nt) != 0x4550) { *error = "no PE signature"; return false; }
    std::size_t coff = nt + 4;
    pe->machine = static_cast<std::uint16_t>(r.u16(coff));
    std::uint32_t nsections = r.u16(coff + 2);
    pe->timestamp = r.u32(coff + 4);
    std::uint32_t opt_size = r.u16(coff + 16);
    pe->characteristics = static_cast<std::uint16_t>(r.u16(coff + 18));
    std::size_t opt = coff + 20;
    pe->magic = static_cast<std::uint16_t>(r.u16(opt));
    if (pe->magic != 0x10b) { *error = "not a PE32 image"; return false; }
    pe->os_version[0] = static_cast<std::uint16_t>(r.u16(opt + 40));
    pe->os_version[1] = static_cast<std::uint16_t>(r.u16(opt + 42));
    pe->subsystem_version[0] = static_cast<std::uint16_t>(r.u16(opt + 48));
    pe->subsystem_version[1] = static_cast<std::uint16_t>(r.u16(opt + 50));
    pe->subsystem = static_cast<std::uint16_t>(r.u16(opt + 68));
    pe->dll_characteristics = static_cast<std::uint16_t>(r.u16(opt + 70));
    std::uint32_t ndirs = r.u32(opt + 92);
    auto dir = [&](std::uint32_t i) { return i < ndirs ? r.u32(opt + 96 + 8 * i) : 0u; };
    std::size_t sec = opt + opt_size;
    for (std::uint32_t i = 0; i < nsections; i++, sec += 40) {
        std::string name;
        for (int k = 0; k < 8 && r.u8(sec + k); k++) name.push_back(static_cast<char>(r.u8(sec + k)));
        pe->section_names.push_back(name);
        img.sections.push_back({r.u32(sec + 12), r.u32(sec + 8), r.u32(sec + 20), r.u32(sec + 16)});
    }
    if (!r.ok) { *error = "headers truncated"; return false; }

    if (std::uint32_t imports = dir(1)) {
        if (!walk_imports(img, imports, pe, error)) return false;
    }
    if (std::uint32_t rsrc = dir(2)) {
        std::size_t off = img.offset(rsrc);
        if (off == SIZE_MAX) { *error = "resource directory outside the file"; return false; }
        if (!walk_resources(img, off, pe, error)) return false;
    }
    return true;
}

bool pe_read_file(const std::string &path, PeFile *pe, std::string *error)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) { *error = "cannot open " + path; return false; }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return pe_parse(bytes, pe, error);
}

const PeResource *pe_find(const PeFile &pe, std::uint32_t type, std::uint32_t id, std::uint32_t language)
{
    for (const PeResource &r : pe.resources)
        if (r.type.name.empty() && r.type.id == type && r.name.name.empty() && r.name.id == id && r.language == language)
            return &r;
    return nullptr;
}

const PeResource *pe_find(const PeFile &pe, const std::u16string &type, const std::u16string &name)
{
    for (const PeResource &r : pe.resources)
        if (r.type.name == type && r.name.name == name) return &r;
    return nullptr;
}
