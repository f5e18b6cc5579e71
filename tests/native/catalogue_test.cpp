// The resource catalogue of the built LocmerSSgi_Setup.exe, read from the file
// itself: every resource, its language and size, and the bytes that matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "pe_reader.h"
#include "resource_ids.h"
#include "test_support.h"

namespace {

enum : std::uint32_t {
    kIcon = 3, kDialog = 5, kString = 6, kGroupIcon = 14, kVersion = 16, kManifest = 24,
    kEnglish = 1033, kJapanese = 1041,
};

const PeFile &exe()
{
    static PeFile pe;
    static bool loaded = false;
    if (!loaded) {
        std::string error;
        if (!pe_read_file(LOCKMERE_EXE, &pe, &error)) ADD_FAILURE() << LOCKMERE_EXE << ": " << error;
        loaded = true;
    }
    return pe;
}

std::u16string from_utf8(const std::string &s)
{
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        std::uint32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if (c < 0xE0) { cp = c & 0x1F; n = 2; }
        else if (c < 0xF0) { cp = c & 0x0F; n = 3; }
        else { cp = c & 0x07; n = 4; }
        for (int k = 1; k < n; k++) cp = cp << 6 | (s[i + k] & 0x3F);
        i += n;
        out.push_back(static_cast<char16_t>(cp));
    }
    return out;
}

std::string to_utf8(const std::u16string &s)
{
    std::string out;
    for (char16_t c : s) {
        if (c < 0x80) out.push_back(static_cast<char>(c));
        else if (c < 0x800) { out.push_back(static_cast<char>(0xC0 | c >> 6)); out.push_back(static_cast<char>(0x80 | (c & 0x3F))); }
        else {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// All strings of one language: ID -> text.
std::map<std::uint32_t, std::u16string> string_table(std::uint32_t language)
{
    std::map<std::uint32_t, std::u16string> table;
    for (const PeResource &r : exe().resources) {
        if (!r.type.name.empty() || r.type.id != kString || r.language != language) continue;
        std::size_t at = 0;
        for (std::uint32_t i = 0; i < 16; i++) {
            EXPECT_LE(at + 2, r.data.size());
            if (at + 2 > r.data.size()) break;
            std::uint32_t len = r.data[at] | r.data[at + 1] << 8;
            at += 2;
            std::u16string s;
            for (std::uint32_t k = 0; k < len && at + 2 <= r.data.size(); k++, at += 2)
                s.push_back(static_cast<char16_t>(r.data[at] | r.data[at + 1] << 8));
            if (len) table[(r.name.id - 1) * 16 + i] = s;
        }
    }
    return table;
}

const std::string kHost = LOCKMERE_WEB_HOST;

struct StringRow {
    std::uint32_t id;
    std::string en, ja;
};

std::vector<StringRow> expected_strings()
{
    const std::string https = "https://" + kHost;
    return {
        {103, "Setup Menu", "セットアップメニュー"},
        {104, "Installation", "インストール"},
        {105, "Lockmere RAV Aruriri Ver.2.1.0 Installation", "LockmerePROサービス Ver.2.1.0 インストール"},
        {106, "Lockmere DU Zirurar Ver.1.0.1 Installation", "LockmereXPサービス Ver.1.0.1 インストール"},
        {107, "Please install it to your PC in order to installing security function to USB drive.",
         "USBメモリにセキュリティ機能をインストールするために利用されるＰＣにインストールして下さい。"},
        {108, "Please install it to the PC which USB drive used.\nThis software is to make Lockmere can be run in a limited account.",
         "USBメモリを利用されるＰＣにインストールして下さい。\nUSBメモリを制限付きアカウントで利用できるようにするためのソフトウェアです。"},
        {109, "Please install it to the Windows XP PC which USB drive used.\nThis software is to make the message \"New Hardware Found\" not to display.",
         "USBメモリを利用されるWindows XPのＰＣにインストールして下さい。\n\"新しいハードウェアが見つかりました。\"と表示されないようにするためのソフトウェアです。"},
        {110, "E&xit", "終了(&X)"},
        {111, "Security can be released without installing the following software, but we recommend you install it to your usually used PC for ease of use.",
         "以下のソフトは通常インストールしなくてもセキュリティ解除できますが、より使いやすくするため普段ご利用のＰＣにインストールされることをお勧めしています。"},
        {112, "Lockmere+", "Lockmere+"},
        {113, "Lockmere++", "Lockmere++"},
        {114, "Lockmere#", "Lockmere#"},
        {115, "Lockmere##", "Lockmere##"},
        {116, "Lockmere+g", "Lockmere+g"},
        {117, "Lockmere++g", "Lockmere++g"},
        {118, "Lockmere#g", "Lockmere#g"},
        {119, "Lockmere##g", "Lockmere##g"},
        {120, "Lockmere+g(i version)", "Lockmere+g(iバージョン)"},
        {121, "Lockmere++g(i version)", "Lockmere++g(iバージョン)"},
        {122, "Lockmere#g(i version)", "Lockmere#g(iバージョン)"},
        {123, "Lockmere##g(i version)", "Lockmere##g(iバージョン)"},
        {124, "Ver.5.1.2", "Ver.5.1.2"},
        {125, "Detail", "詳細"},
        {126, https + "/en/outline.html", https + "/ja/outline.html"},
        {127, https + "/en/ravaruriri.html", https + "/ja/ravaruriri.html"},
        {128, https + "/en/products/locmerxpservice.html", https + "/products/locmerxpservice.html"},
        {129, "Ver.5.1.2i", "Ver.5.1.2i"},
        {130, "Usage:\nLocmerSSgi_Setup.exe /install=main|service [/passive | /quiet] [/log=FILE] [-- INSTALLER ARGUMENTS]\nLocmerSSgi_Setup.exe /extract=FOLDER [/quiet] [/log=FILE]\nLocmerSSgi_Setup.exe /log=FILE\n\n/install=main   installs Lockmere, /install=service the Lockmere RAV Aruriri service, without the menu.\n/passive   shows the progress only, no message.\n/quiet   shows nothing.\n/log=FILE   writes each step to FILE.\n/extract=FOLDER   writes both installers into FOLDER without running them.\n--   hands the rest of the line to the installer as it stands.\n\nThe switches are honoured only when the setup is started from an elevated command prompt or by a deployment tool. The exit code is the installer's own, or the error that stopped the setup.",
         "使い方:\nLocmerSSgi_Setup.exe /install=main|service [/passive | /quiet] [/log=ファイル] [-- インストーラーの引数]\nLocmerSSgi_Setup.exe /extract=フォルダー [/quiet] [/log=ファイル]\nLocmerSSgi_Setup.exe /log=ファイル\n\n/install=main   メニューを表示せずにLockmereを、/install=service   LockmerePROサービスをインストールします。\n/passive   進行状況だけを表示し、メッセージは表示しません。\n/quiet   何も表示しません。\n/log=ファイル   各処理をファイルに記録します。\n/extract=フォルダー   2つのインストーラーを実行せずにフォルダーに書き出します。\n--   以降をそのままインストーラーに渡します。\n\nスイッチは、管理者として実行したコマンドプロンプトまたは配布ツールから起動した場合にのみ有効です。終了コードはインストーラーの終了コード、またはセットアップを止めたエラーです。"},
        {131, "The switches of the command line are honoured only when the setup is started from an elevated command prompt or by a deployment tool running as SYSTEM. Start it from there, or start it without switches to use the menu.",
         "コマンドラインのスイッチは、管理者として実行したコマンドプロンプト、またはSYSTEMとして動作する配布ツールから起動した場合にのみ有効です。そこから起動するか、スイッチを付けずに起動してメニューをご利用下さい。"},
    };
}

TEST(Catalogue, ExactlyTheListedResources)
{
    using Key = std::tuple<std::string, std::uint32_t>;  // "type/name", language
    auto key = [](const PeResource &r) {
        auto part = [](const PeResourceKey &k) { return k.name.empty() ? std::to_string(k.id) : to_utf8(k.name); };
        return Key(part(r.type) + "/" + part(r.name), r.language);
    };
    std::set<Key> expected = {
        {"6/7", kEnglish}, {"6/8", kEnglish}, {"6/9", kEnglish},
        {"6/7", kJapanese}, {"6/8", kJapanese}, {"6/9", kJapanese},
        {"5/101", kJapanese}, {"14/102", kJapanese},
        {"24/1", kEnglish}, {"16/1", kEnglish},
        {"MODULE/DIVIRERUZIR", kJapanese}, {"MODULE/RAVARURIRI", kJapanese},
    };
    for (int i = 1; i <= 9; i++) expected.insert({"3/" + std::to_string(i), kJapanese});

    std::set<Key> found;
    for (const PeResource &r : exe().resources) EXPECT_TRUE(found.insert(key(r)).second) << std::get<0>(key(r));
    for (const Key &k : expected) EXPECT_TRUE(found.count(k)) << "missing " << std::get<0>(k) << " lang " << std::get<1>(k);
    for (const Key &k : found) EXPECT_TRUE(expected.count(k)) << "unexpected " << std::get<0>(k) << " lang " << std::get<1>(k);
}

TEST(Catalogue, StringTablesTextByText)
{
    for (std::uint32_t language : {kEnglish, kJapanese}) {
        std::map<std::uint32_t, std::u16string> table = string_table(language);
        std::set<std::uint32_t> ids;
        for (auto &entry : table) ids.insert(entry.first);
        std::set<std::uint32_t> want;
        for (std::uint32_t id = IDS_FIRST; id <= IDS_LAST; id++) want.insert(id);
        EXPECT_EQ(want, ids) << "language " << language;

        for (const StringRow &row : expected_strings()) {
            const std::string &text = language == kEnglish ? row.en : row.ja;
            EXPECT_EQ(text, to_utf8(table[row.id])) << "ID " << row.id << " language " << language;
            EXPECT_EQ(std::u16string::npos, table[row.id].find(u'\r')) << "ID " << row.id;
        }
    }
    // The notes of the table, checked as characters rather than as whole texts.
    std::map<std::uint32_t, std::u16string> ja = string_table(kJapanese);
    EXPECT_NE(std::u16string::npos, ja[107].find(u"\uFF30\uFF23"));
    EXPECT_EQ(std::u16string::npos, ja[128].find(u"/ja/"));
    EXPECT_EQ(1, std::count(ja[108].begin(), ja[108].end(), u'\n'));
    EXPECT_EQ(2, std::count(ja[109].begin(), ja[109].end(), u'"'));
}

// The menu template built from its tables, independently of the resource script.
std::vector<std::uint8_t> expected_template()
{
    std::vector<std::uint8_t> t;
    auto w16 = [&](std::uint32_t v) { t.push_back(v & 255); t.push_back((v >> 8) & 255); };
    auto w32 = [&](std::uint32_t v) { w16(v & 0xFFFF); w16(v >> 16); };
    auto text = [&](const char *utf8) { for (char16_t c : from_utf8(utf8)) w16(c); w16(0); };
    auto align = [&] { while (t.size() % 4) t.push_back(0); };

    w16(1); w16(0xFFFF); w32(0); w32(0); w32(0x80C800C8); w16(11);
    w16(0); w16(0); w16(394); w16(206);
    w16(0); w16(0); text("Dialog");
    w16(9); w16(400); t.push_back(0); t.push_back(1); text("MS Shell Dlg");

    struct Item { std::uint32_t cls, id, style; int x, y, cx, cy; const char *text; };
    const Item items[] = {
        {0x80, 1003, 0x50010000, 24, 18, 348, 24, "Button1"},
        {0x80, 1008, 0x50010000, 336, 48, 36, 14, "詳細"},
        {0x80, 1001, 0x50010000, 24, 114, 348, 24, "Button1"},
        {0x80, 1009, 0x50010000, 336, 144, 36, 14, "Detail"},
        {0x80, 1, 0x50010001, 325, 180, 50, 14, "OK"},
        {0x82, 1004, 0x50020000, 24, 48, 306, 18, "スタティック"},
        {0x82, 1005, 0x50020000, 24, 144, 306, 18, "スタティック"},
        {0x80, 0xFFFFFFFF, 0x50000007, 12, 6, 372, 66, ""},
        {0x80, 0xFFFFFFFF, 0x50000007, 12, 102, 372, 66, ""},
        {0x82, 0xFFFFFFFF, 0x50000010, 12, 78, 372, 1, ""},
        {0x82, 1007, 0x50020000, 24, 84, 306, 19, "スタティック"},
    };
    for (const Item &it : items) {
        align();
        w32(0); w32(0); w32(it.style);
        w16(it.x); w16(it.y); w16(it.cx); w16(it.cy);
        w32(it.id);
        w16(0xFFFF); w16(it.cls);
        text(it.text);
        w16(0);
    }
    return t;
}

TEST(Catalogue, MenuTemplateByteForByte)
{
    const PeResource *dlg = pe_find(exe(), kDialog, IDD_SETUP_MENU, kJapanese);
    ASSERT_NE(nullptr, dlg);
    std::vector<std::uint8_t> want = expected_template();
    ASSERT_EQ(516u, want.size());
    ASSERT_EQ(want.size(), dlg->data.size());
    for (std::size_t i = 0; i < want.size(); i++)
        ASSERT_EQ(want[i], dlg->data[i]) << "template byte " << i;

    // Item starts from the catalogue, and no WS_VISIBLE on the dialog.
    const std::size_t starts[] = {76, 124, 160, 208, 252, 288, 332, 376, 408, 440, 472};
    for (std::size_t at : starts) {
        std::uint32_t style = dlg->data[at + 8] | dlg->data[at + 9] << 8 | dlg->data[at + 10] << 16 | std::uint32_t(dlg->data[at + 11]) << 24;
        EXPECT_EQ(0x50000000u, style & 0xF0000000u) << "item at " << at;
    }
    EXPECT_EQ(0, dlg->data[15] & 0x10) << "WS_VISIBLE on the dialog";
}

std::uint32_t le32(const std::vector<std::uint8_t> &d, std::size_t at)
{
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | std::uint32_t(d[at + 3]) << 24;
}
std::uint32_t le16(const std::vector<std::uint8_t> &d, std::size_t at) { return d[at] | d[at + 1] << 8; }

TEST(Catalogue, IconGroupAndImages)
{
    const PeResource *group = pe_find(exe(), kGroupIcon, IDI_SETUP_MENU, kJapanese);
    ASSERT_NE(nullptr, group);
    ASSERT_EQ(132u, group->data.size());
    EXPECT_EQ(0u, le16(group->data, 0));
    EXPECT_EQ(1u, le16(group->data, 2));
    ASSERT_EQ(9u, le16(group->data, 4));

    struct Image { std::uint32_t px, bits, colours, bytes; };
    const Image images[9] = {{48, 4, 16, 1640}, {32, 4, 16, 744}, {16, 4, 16, 296},
                             {48, 8, 0, 3752},  {32, 8, 0, 2216}, {16, 8, 0, 1384},
                             {48, 32, 0, 9640}, {32, 32, 0, 4264}, {16, 32, 0, 1128}};
    for (std::uint32_t i = 0; i < 9; i++) {
        SCOPED_TRACE("image " + std::to_string(i + 1));
        const std::size_t e = 6 + 14 * i;
        const Image &want = images[i];
        EXPECT_EQ(want.px, group->data[e]);
        EXPECT_EQ(want.px, group->data[e + 1]);
        EXPECT_EQ(want.colours, group->data[e + 2]);
        EXPECT_EQ(1u, le16(group->data, e + 4));
        EXPECT_EQ(want.bits, le16(group->data, e + 6));
        EXPECT_EQ(want.bytes, le32(group->data, e + 8));
        EXPECT_EQ(i + 1, le16(group->data, e + 12));

        const PeResource *img = pe_find(exe(), kIcon, i + 1, kJapanese);
        ASSERT_NE(nullptr, img);
        const std::vector<std::uint8_t> &d = img->data;
        ASSERT_EQ(want.bytes, d.size());
        EXPECT_EQ(40u, le32(d, 0));
        EXPECT_EQ(want.px, le32(d, 4));
        EXPECT_EQ(2 * want.px, le32(d, 8));
        EXPECT_EQ(1u, le16(d, 12));
        EXPECT_EQ(want.bits, le16(d, 14));
        EXPECT_EQ(0u, le32(d, 16)) << "compressed";
        EXPECT_NE(0, std::memcmp(d.data(), "\x89PNG", 4));

        if (want.bits == 32) {
            // A real alpha channel: transparent corners, an opaque middle and soft edges.
            std::set<int> alphas;
            for (std::size_t p = 40 + 3; p < 40 + 4 * want.px * want.px; p += 4) alphas.insert(d[p]);
            EXPECT_TRUE(alphas.count(0));
            EXPECT_TRUE(alphas.count(255));
            EXPECT_GT(alphas.size(), 8u);
        }
    }
}

TEST(Catalogue, Manifest)
{
    const PeResource *m = pe_find(exe(), kManifest, 1, kEnglish);
    ASSERT_NE(nullptr, m);
    ASSERT_EQ(989u, m->data.size());
    std::string xml(m->data.begin(), m->data.end());
    EXPECT_NE(0, std::memcmp(xml.data(), "\xEF\xBB\xBF", 3)) << "byte-order mark";
    EXPECT_EQ(std::string::npos, xml.find("<?xml"));
    EXPECT_EQ(std::string::npos, xml.find("compatibility"));
    EXPECT_EQ(std::string::npos, xml.find("supportedOS"));

    // The six elements, in their order, with the attributes that the platform reads.
    const char *in_order[] = {
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"",
        "<assemblyIdentity version=\"1.0.0.0\" processorArchitecture=\"X86\"",
        "<description>",
        "<dependency>",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" processorArchitecture=\"X86\" "
        "publicKeyToken=\"6595b64144ccf1df\" language=\"*\"",
        "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">",
        "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>",
        "<asmv3:application xmlns:asmv3=\"urn:schemas-microsoft-com:asm.v3\">",
        "<asmv3:windowsSettings xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">",
        "<dpiAware>true</dpiAware>",
        "</assembly>",
    };
    std::size_t at = 0;
    for (const char *piece : in_order) {
        std::size_t found = xml.find(piece, at);
        EXPECT_NE(std::string::npos, found) << "not found in order: " << piece;
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(0u, xml.find("<assembly "));
    EXPECT_NE(std::string::npos, xml.find("type=\"win32\"/>"));
}

// One node of a version block: key, value bytes, children.
struct VersionNode {
    std::u16string key;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> value;
    std::vector<VersionNode> children;
};

std::size_t parse_node(const std::vector<std::uint8_t> &d, std::size_t at, VersionNode *node)
{
    const std::size_t start = at, length = le16(d, at), value_length = le16(d, at + 2);
    node->type = le16(d, at + 4);
    at += 6;
    while (le16(d, at)) { node->key.push_back(static_cast<char16_t>(le16(d, at))); at += 2; }
    at = (at + 2 + 3) & ~std::size_t(3);
    std::size_t value_bytes = node->type == 1 ? 2 * value_length : value_length;
    node->value.assign(d.begin() + at, d.begin() + std::min(at + value_bytes, d.size()));
    at = (at + value_bytes + 3) & ~std::size_t(3);
    while (at < start + length) {
        VersionNode child;
        at = parse_node(d, at, &child);
        node->children.push_back(child);
        at = (at + 3) & ~std::size_t(3);
    }
    return start + length;
}

TEST(Catalogue, VersionBlock)
{
    const PeResource *v = pe_find(exe(), kVersion, 1, kEnglish);
    ASSERT_NE(nullptr, v);
    ASSERT_EQ(908u, v->data.size());
    VersionNode root;
    EXPECT_EQ(908u, parse_node(v->data, 0, &root));
    EXPECT_EQ(u"VS_VERSION_INFO", root.key);
    ASSERT_EQ(52u, root.value.size());
    const std::uint32_t want[13] = {0xFEEF04BD, 0x00010000, 0x00050001, 0x0002001F, 0x00050001, 0x0002001F,
                                    0x3F, 0x08, 0x00040004, 1, 0, 0, 0};
    for (int i = 0; i < 13; i++) EXPECT_EQ(want[i], le32(root.value, 4 * i)) << "fixed field " << i;

    ASSERT_EQ(2u, root.children.size());
    const VersionNode &sfi = root.children[0];
    EXPECT_EQ(u"StringFileInfo", sfi.key);
    ASSERT_EQ(1u, sfi.children.size());
    EXPECT_EQ(u"040904B0", sfi.children[0].key);
    const char *keys[8] = {"CompanyName", "FileDescription", "FileVersion", "InternalName",
                           "LegalCopyright", "OriginalFilename", "ProductName", "ProductVersion"};
    const char *values[8] = {nullptr, "Lockmere##g(i Version) Setup Application", "5.1.2.31", "LocmerSSgi_Setup.exe",
                             nullptr, "LocmerSSgi_Setup.exe", "Lockmere##g(i Version)", "5.1.2.31"};
    ASSERT_EQ(8u, sfi.children[0].children.size());
    for (int i = 0; i < 8; i++) {
        const VersionNode &s = sfi.children[0].children[i];
        EXPECT_EQ(from_utf8(keys[i]), s.key);
        std::u16string text;
        for (std::size_t k = 0; k + 1 < s.value.size(); k += 2) text.push_back(static_cast<char16_t>(le16(s.value, k)));
        while (!text.empty() && text.back() == 0) text.pop_back();
        if (values[i]) EXPECT_EQ(from_utf8(values[i]), text) << keys[i];
        else EXPECT_FALSE(text.empty()) << keys[i];
    }
    const VersionNode &vfi = root.children[1];
    EXPECT_EQ(u"VarFileInfo", vfi.key);
    ASSERT_EQ(1u, vfi.children.size());
    EXPECT_EQ(u"Translation", vfi.children[0].key);
    ASSERT_EQ(4u, vfi.children[0].value.size());
    EXPECT_EQ(0x0409u, le16(vfi.children[0].value, 0));
    EXPECT_EQ(0x04B0u, le16(vfi.children[0].value, 2));
}

TEST(Catalogue, PayloadsDecodeToTheConfiguredInstallers)
{
    // The release engineer's installers, or the stand-ins by default.
    struct Payload { const char16_t *name; const char *program; };
    const Payload payloads[] = {{u"DIVIRERUZIR", LOCKMERE_MAIN_PROGRAM}, {u"RAVARURIRI", LOCKMERE_SERVICE_PROGRAM}};
    for (const Payload &p : payloads) {
        SCOPED_TRACE(to_utf8(p.name));
        const PeResource *r = pe_find(exe(), u"MODULE", p.name);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(kJapanese, r->language);
        const std::vector<std::uint8_t> &d = r->data;
        ASSERT_GT(d.size(), 13u);
        EXPECT_EQ(0x5D, d[0]);
        EXPECT_EQ(16777216u, le32(d, 1));

        std::vector<std::uint8_t> program = read_all(p.program);
        ASSERT_FALSE(program.empty());
        EXPECT_EQ(program.size(), le32(d, 5));
        EXPECT_EQ(0u, le32(d, 9));
        SdkDecode decoded = sdk_decode(d);
        ASSERT_EQ(SZ_OK, decoded.res);
        EXPECT_EQ(d.size() - LZMA_ALONE_HEADER_SIZE, decoded.consumed) << "stream does not end at the resource's last byte";
        EXPECT_TRUE(decoded.out == program);
        EXPECT_NE(LZMA_STATUS_FINISHED_WITH_MARK, sdk_decode(d, 16).status) << "end marker";
    }
}

TEST(Catalogue, ImageHeaders)
{
    const PeFile &pe = exe();
    EXPECT_EQ(0x14c, pe.machine) << "i386";
    EXPECT_EQ(0x10b, pe.magic) << "PE32";
    EXPECT_EQ(2, pe.subsystem) << "GUI";
    EXPECT_EQ(0u, pe.timestamp);
    EXPECT_EQ(5, pe.os_version[0]);
    EXPECT_EQ(0, pe.os_version[1]);
    EXPECT_EQ(5, pe.subsystem_version[0]);
    EXPECT_EQ(0, pe.subsystem_version[1]);
    for (const PeImport &imp : pe.imports) {
        std::string dll = imp.dll;
        std::transform(dll.begin(), dll.end(), dll.begin(), ::tolower);
        EXPECT_TRUE(dll.find("libgcc") == std::string::npos && dll.find("libstdc++") == std::string::npos &&
                    dll.find("winpthread") == std::string::npos)
            << imp.dll;
    }
}

}  // namespace
