// What the install job does so that nothing it later runs with its own rights is
// writable by a process without them: a protected access list on the job folder,
// the scratch file inside that folder, and no folder or file that it did not make.
#include <gtest/gtest.h>

#include "driver.h"
#include "files.h"
#include <aclapi.h>
#include <wincrypt.h>
#include <winternl.h>

#include <string.h>

#include <algorithm>

#include "iat_hook.h"
#include "limited_user.h"
#include "job_security.h"
#include "payload.h"
#include "test_env.h"

namespace {

struct Sids {
    PSID system = NULL, admins = NULL, everyone = NULL;
    Sids()
    {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY, world = SECURITY_WORLD_SID_AUTHORITY;
        AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system);
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins);
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    }
    ~Sids()
    {
        FreeSid(system);
        FreeSid(admins);
        FreeSid(everyone);
    }
    std::string name(PSID sid) const
    {
        if (EqualSid(sid, system)) return "SYSTEM";
        if (EqualSid(sid, admins)) return "Administrators";
        if (EqualSid(sid, everyone)) return "Everyone";
        return "other";
    }
};

// "protected" or "inherits", then one word per entry of the DACL: who, and
// "/all" for full control, "/inherit" for entries that folders and files below inherit.
std::string describe(PSECURITY_DESCRIPTOR sd)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    BOOL present = FALSE, defaulted = FALSE;
    ACL *acl = NULL;
    GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted);
    std::string out = (control & SE_DACL_PROTECTED) ? "protected" : "inherits";
    if (!present || !acl) return out + " no-dacl";
    Sids sids;
    ACL_SIZE_INFORMATION info = {};
    GetAclInformation(acl, &info, sizeof info, AclSizeInformation);
    for (DWORD i = 0; i < info.AceCount; i++) {
        ACCESS_ALLOWED_ACE *ace = NULL;
        if (!GetAce(acl, i, (void **)&ace)) continue;
        out += " " + std::string(ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE ? "" : "deny:") +
               sids.name(&ace->SidStart);
        if ((ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) out += "/all";
        if ((ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
            (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE))
            out += "/inherit";
    }
    return out;
}

std::string describe_path(const std::wstring &path)
{
    std::vector<BYTE> sd(8192);
    DWORD needed = 0;
    if (!GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, sd.data(), (DWORD)sd.size(), &needed))
        return "unreadable";
    return describe(sd.data());
}

// The descriptor the job hands to NtCreateFile for its folder, caught on its way
// (the job finds NtCreateFile through GetProcAddress, which the import table serves).
typedef FARPROC(WINAPI *GetProcAddressFn)(HMODULE, LPCSTR);
typedef LONG(NTAPI *NtCreateFileFn)(HANDLE *, ACCESS_MASK, OBJECT_ATTRIBUTES *, IO_STATUS_BLOCK *, LARGE_INTEGER *,
                                     ULONG, ULONG, ULONG, ULONG, void *, ULONG);
GetProcAddressFn g_real_get_proc;
NtCreateFileFn g_real_nt_create;
std::vector<BYTE> g_descriptor;  // self-relative

LONG NTAPI nt_create_catching(HANDLE *file, ACCESS_MASK access, OBJECT_ATTRIBUTES *attributes, IO_STATUS_BLOCK *io,
                              LARGE_INTEGER *size, ULONG file_attributes, ULONG share, ULONG disposition,
                              ULONG options, void *ea, ULONG ea_length)
{
    // The job's later opens (relative to the folder's handle) carry no descriptor.
    if (attributes && attributes->SecurityDescriptor) {
        g_descriptor.clear();
        DWORD n = 0;
        MakeSelfRelativeSD(attributes->SecurityDescriptor, NULL, &n);
        g_descriptor.resize(n);
        if (!n || !MakeSelfRelativeSD(attributes->SecurityDescriptor, g_descriptor.data(), &n)) g_descriptor.clear();
    }
    return g_real_nt_create(file, access, attributes, io, size, file_attributes, share, disposition, options, ea,
                            ea_length);
}

FARPROC WINAPI get_proc_catching(HMODULE module, LPCSTR name)
{
    FARPROC found = g_real_get_proc(module, name);
    if (found && HIWORD((DWORD_PTR)name) && strcmp(name, "NtCreateFile") == 0) {
        g_real_nt_create = (NtCreateFileFn)(void *)found;
        return (FARPROC)(void *)nt_create_catching;
    }
    return found;
}

// A token of this process for AccessCheck: as it is (the launcher's own), or with
// Administrators deny-only, as the user's unelevated processes have it.
HANDLE impersonation_token(bool unelevated, PSID admins)
{
    HANDLE process = NULL, base = NULL, token = NULL;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process)) return NULL;
    SID_AND_ATTRIBUTES deny_only = {admins, 0};
    if (unelevated ? CreateRestrictedToken(process, 0, 1, &deny_only, 0, NULL, 0, NULL, &base) : TRUE) {
        DuplicateToken(unelevated ? base : process, SecurityImpersonation, &token);
    }
    if (base) CloseHandle(base);
    CloseHandle(process);
    return token;
}

// What `token` is granted of `wanted` by the caught descriptor, completed as the
// system completes it (AccessCheck needs an owner and a group): the owner it
// names, else `owner`, and the token's primary group.
ACCESS_MASK granted_by(PSECURITY_DESCRIPTOR caught, HANDLE token, PSID owner, bool override_owner, ACCESS_MASK wanted)
{
    BOOL present = FALSE, defaulted = FALSE;
    ACL *dacl = NULL;
    PSID named_owner = NULL;
    GetSecurityDescriptorDacl(caught, &present, &dacl, &defaulted);
    GetSecurityDescriptorOwner(caught, &named_owner, &defaulted);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(caught, &control, &revision);

    BYTE group[256];
    DWORD needed = 0;
    GetTokenInformation(token, TokenPrimaryGroup, group, sizeof group, &needed);
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, present, dacl, FALSE);
    SetSecurityDescriptorControl(&sd, SE_DACL_PROTECTED, control & SE_DACL_PROTECTED);
    SetSecurityDescriptorOwner(&sd, override_owner || !named_owner ? owner : named_owner, FALSE);
    SetSecurityDescriptorGroup(&sd, ((TOKEN_PRIMARY_GROUP *)group)->PrimaryGroup, FALSE);

    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    PRIVILEGE_SET privileges;
    DWORD privileges_size = sizeof privileges;
    ACCESS_MASK got = 0;
    BOOL status = FALSE;
    if (!AccessCheck(&sd, token, wanted, &mapping, &privileges, &privileges_size, &got, &status)) {
        ADD_FAILURE() << "AccessCheck failed: " << GetLastError();
        return 0;
    }
    return status ? got : 0;
}

ACCESS_MASK granted(HANDLE token, PSID owner, bool override_owner, ACCESS_MASK wanted)
{
    return granted_by(g_descriptor.data(), token, owner, override_owner, wanted);
}

// The rights that the OWNER RIGHTS (S-1-3-4) entry of `sd` grants; 0 without one.
ACCESS_MASK owner_rights_entry(PSECURITY_DESCRIPTOR sd)
{
    SID_IDENTIFIER_AUTHORITY creator = SECURITY_CREATOR_SID_AUTHORITY;
    PSID owner_rights = NULL;
    AllocateAndInitializeSid(&creator, 1, 4, 0, 0, 0, 0, 0, 0, 0, &owner_rights);
    BOOL present = FALSE, defaulted = FALSE;
    ACL *acl = NULL;
    GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted);
    ACCESS_MASK mask = 0;
    ACL_SIZE_INFORMATION info = {};
    if (acl) GetAclInformation(acl, &info, sizeof info, AclSizeInformation);
    for (DWORD i = 0; i < info.AceCount; i++) {
        ACCESS_ALLOWED_ACE *ace = NULL;
        if (GetAce(acl, i, (void **)&ace) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            EqualSid(&ace->SidStart, owner_rights))
            mask |= ace->Mask;
    }
    FreeSid(owner_rights);
    return mask;
}

struct Right {
    const char *what;
    ACCESS_MASK mask;
};
const Right kWrites[] = {
    {"add a file", FILE_ADD_FILE},
    {"add a subfolder", FILE_ADD_SUBDIRECTORY},
    {"write attributes", FILE_WRITE_ATTRIBUTES},
    {"write extended attributes", FILE_WRITE_EA},
    {"delete", DELETE},
    {"delete what is inside", FILE_DELETE_CHILD},
    {"change the access list", WRITE_DAC},
    {"change the owner", WRITE_OWNER},
};

// The effect of the descriptor the job gives its folder, as an attacker meets it:
// the user's own unelevated processes get none of the rights that would let them
// write, delete or take the folder; the launcher's token gets full control.
TEST(JobSecurity, DescriptorGrantsTheUsersUnelevatedProcessesNothing)
{
    Sids sids;
    BYTE user_buffer[256];
    DWORD needed = 0;
    HANDLE own = impersonation_token(false, sids.admins), unelevated = impersonation_token(true, sids.admins);
    ASSERT_NE(nullptr, own);
    ASSERT_NE(nullptr, unelevated) << "CreateRestrictedToken: " << GetLastError();
    ASSERT_TRUE(GetTokenInformation(own, TokenUser, user_buffer, sizeof user_buffer, &needed));
    const PSID user = ((TOKEN_USER *)user_buffer)->User.Sid;

    struct Case {
        const char *what;
        bool elevated;
        bool user_owns;     // the owner made the user's own SID, whatever the job named
        bool attacker;      // the unelevated token, else the launcher's own
        ACCESS_MASK grants;  // of FILE_ALL_ACCESS
    };
    const Case cases[] = {
        {"elevated job, the user's unelevated process", true, false, true, 0},
        {"elevated job, the launcher itself", true, false, false, FILE_ALL_ACCESS},
        {"elevated job whose owner became the user, the user's unelevated process", true, true, true, READ_CONTROL},
        {"limited user's job, the user's own process", false, false, true, FILE_ALL_ACCESS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(as_limited_user(!c.elevated));
        g_real_get_proc = (GetProcAddressFn)hook_import("kernel32.dll", "GetProcAddress", (void *)get_proc_catching);
        ASSERT_NE(nullptr, g_real_get_proc);
        std::wstring temp, record;
        fresh_installer_env(L"descriptor", NULL, &temp, &record);
        EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
        hook_import("kernel32.dll", "GetProcAddress", (void *)g_real_get_proc);
        ASSERT_FALSE(g_descriptor.empty()) << "no descriptor reached NtCreateFile";

        PSID named_owner = NULL;
        BOOL defaulted = FALSE;
        GetSecurityDescriptorOwner(g_descriptor.data(), &named_owner, &defaulted);
        EXPECT_EQ(c.elevated, named_owner && EqualSid(named_owner, sids.admins))
            << "Administrators named as the owner of the elevated job's folder only";

        HANDLE token = c.attacker ? unelevated : own;
        const ACCESS_MASK all = granted(token, user, c.user_owns, MAXIMUM_ALLOWED);
        // Wine grants an owner the standard rights whatever an OWNER RIGHTS entry says:
        // what can be shown there is the entry itself.
        if (broken_on_wine(c.user_owns && (all & WRITE_DAC),
                           "the owner is granted only what the OWNER RIGHTS entry lists (Vista and later)")) {
            EXPECT_EQ((ACCESS_MASK)READ_CONTROL, owner_rights_entry(g_descriptor.data())) << "OWNER RIGHTS";
            continue;
        }
        EXPECT_EQ(c.grants, all & FILE_ALL_ACCESS) << std::hex << all;
        for (const Right &r : kWrites) EXPECT_EQ(c.grants & r.mask, granted(token, user, c.user_owns, r.mask)) << r.what;
    }
    ASSERT_TRUE(as_limited_user(true));
    CloseHandle(own);
    CloseHandle(unelevated);
}

// The descriptor that a new file or folder in a folder with descriptor `parent`
// gets from it on Windows: the parent's entries that objects of its kind inherit
// (a file those marked for objects, a folder those marked for containers), as
// inherited entries; absolute, in one block.
std::vector<BYTE> inherited_descriptor(PSECURITY_DESCRIPTOR parent, bool folder)
{
    BOOL present = FALSE, defaulted = FALSE;
    ACL *from = NULL;
    GetSecurityDescriptorDacl(parent, &present, &from, &defaulted);
    std::vector<BYTE> block(sizeof(SECURITY_DESCRIPTOR) + 1024);
    PSECURITY_DESCRIPTOR sd = block.data();
    ACL *acl = (ACL *)(block.data() + sizeof(SECURITY_DESCRIPTOR));
    if (!present || !from || !InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION) ||
        !InitializeAcl(acl, 1024, ACL_REVISION))
        return {};
    ACL_SIZE_INFORMATION info = {};
    GetAclInformation(from, &info, sizeof info, AclSizeInformation);
    for (DWORD i = 0; i < info.AceCount; i++) {
        ACCESS_ALLOWED_ACE *ace = NULL;
        if (!GetAce(from, i, (void **)&ace) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        if (!(ace->Header.AceFlags & (folder ? CONTAINER_INHERIT_ACE : OBJECT_INHERIT_ACE))) continue;
        const BYTE keeps = folder ? (ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) : 0;
        if (!AddAccessAllowedAceEx(acl, ACL_REVISION, keeps | INHERITED_ACE, ace->Mask, &ace->SidStart)) return {};
    }
    if (!SetSecurityDescriptorDacl(sd, TRUE, acl, FALSE)) return {};
    return block;
}

// What the installer makes in its folder gets the descriptor the system derives from
// the folder's (CreatePrivateObjectSecurity, as for a new file or folder): the
// user's unelevated processes get nothing there either, and the OWNER RIGHTS entry
// comes along, so that an owner who becomes the user cannot open it up.
TEST(JobSecurity, WhatTheInstallerMakesInheritsTheFoldersEntries)
{
    Sids sids;
    BYTE user_buffer[256];
    DWORD needed = 0;
    HANDLE own = impersonation_token(false, sids.admins), unelevated = impersonation_token(true, sids.admins);
    ASSERT_NE(nullptr, own);
    ASSERT_NE(nullptr, unelevated) << "CreateRestrictedToken: " << GetLastError();
    ASSERT_TRUE(GetTokenInformation(own, TokenUser, user_buffer, sizeof user_buffer, &needed));
    const PSID user = ((TOKEN_USER *)user_buffer)->User.Sid;

    ASSERT_TRUE(as_limited_user(false));
    g_real_get_proc = (GetProcAddressFn)hook_import("kernel32.dll", "GetProcAddress", (void *)get_proc_catching);
    ASSERT_NE(nullptr, g_real_get_proc);
    std::wstring temp, record;
    fresh_installer_env(L"inherited", NULL, &temp, &record);
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    hook_import("kernel32.dll", "GetProcAddress", (void *)g_real_get_proc);
    ASSERT_TRUE(as_limited_user(true));
    ASSERT_FALSE(g_descriptor.empty()) << "no descriptor reached NtCreateFile";

    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    for (const bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder the installer makes" : "a file the installer makes");
        PSECURITY_DESCRIPTOR made = NULL;
        ASSERT_TRUE(CreatePrivateObjectSecurity(g_descriptor.data(), NULL, &made, folder, own, &mapping))
            << GetLastError();
        BOOL present = FALSE, defaulted = FALSE;
        ACL *dacl = NULL;
        GetSecurityDescriptorDacl(made, &present, &dacl, &defaulted);
        std::vector<BYTE> derived;
        PSECURITY_DESCRIPTOR child = made;
        if (broken_on_wine(!present || !dacl, "CreatePrivateObjectSecurity gives a new object the entries of its "
                                              "folder that it inherits; here the test derives them so")) {
            derived = inherited_descriptor(g_descriptor.data(), folder);
            ASSERT_FALSE(derived.empty());
            child = derived.data();
        }
        EXPECT_EQ((ACCESS_MASK)READ_CONTROL, owner_rights_entry(child)) << "OWNER RIGHTS: " << describe(child);
        // Owned by Administrators, the elevated installer's owner.
        EXPECT_EQ(0u, granted_by(child, unelevated, sids.admins, false, MAXIMUM_ALLOWED) & FILE_ALL_ACCESS)
            << describe(child);
        for (const Right &r : kWrites)
            EXPECT_EQ(0u, granted_by(child, unelevated, sids.admins, false, r.mask)) << r.what;
        // The owner made the user's own SID: only the OWNER RIGHTS entry stands between.
        const ACCESS_MASK as_owner = granted_by(child, unelevated, user, true, MAXIMUM_ALLOWED);
        if (!broken_on_wine(as_owner & WRITE_DAC, "the owner is granted only what the OWNER RIGHTS entry lists "
                                                  "(Vista and later)")) {
            EXPECT_EQ((ACCESS_MASK)READ_CONTROL, as_owner & FILE_ALL_ACCESS) << std::hex << as_owner;
        }
        DestroyPrivateObjectSecurity(&made);
    }
    CloseHandle(own);
    CloseHandle(unelevated);
}

// Every SID that the job allocates for its access list and its question about
// Administrators is freed again, whichever job it was.
typedef BOOL(WINAPI *AllocateSidFn)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                    DWORD, PSID *);
typedef PVOID(WINAPI *FreeSidFn)(PSID);
AllocateSidFn g_real_allocate_sid;
FreeSidFn g_real_free_sid;
std::vector<PSID> g_live_sids;

BOOL WINAPI allocate_sid_counted(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD a0, DWORD a1, DWORD a2,
                                 DWORD a3, DWORD a4, DWORD a5, DWORD a6, DWORD a7, PSID *sid)
{
    const BOOL ok = g_real_allocate_sid(authority, count, a0, a1, a2, a3, a4, a5, a6, a7, sid);
    if (ok) g_live_sids.push_back(*sid);
    return ok;
}

PVOID WINAPI free_sid_counted(PSID sid)
{
    const auto found = std::find(g_live_sids.begin(), g_live_sids.end(), sid);
    EXPECT_NE(g_live_sids.end(), found) << "a SID freed that was not allocated, or freed twice";
    if (found != g_live_sids.end()) g_live_sids.erase(found);
    return g_real_free_sid(sid);
}

TEST(JobSecurity, EverySidTheJobAllocatesIsFreed)
{
    for (const bool elevated : {true, false}) {
        SCOPED_TRACE(elevated ? "the administrator's job" : "a limited user's job");
        ASSERT_TRUE(as_limited_user(!elevated));
        std::wstring temp, record;
        fresh_installer_env(L"sids", NULL, &temp, &record);
        g_live_sids.clear();
        g_real_allocate_sid =
            (AllocateSidFn)hook_import("advapi32.dll", "AllocateAndInitializeSid", (void *)allocate_sid_counted);
        g_real_free_sid = (FreeSidFn)hook_import("advapi32.dll", "FreeSid", (void *)free_sid_counted);
        ASSERT_NE(nullptr, g_real_allocate_sid);
        ASSERT_NE(nullptr, g_real_free_sid);
        EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
        hook_import("advapi32.dll", "AllocateAndInitializeSid", (void *)g_real_allocate_sid);
        hook_import("advapi32.dll", "FreeSid", (void *)g_real_free_sid);
        EXPECT_EQ(0u, g_live_sids.size()) << "SIDs never freed";
        EXPECT_EQ(1u, read_records(record).size());
    }
    ASSERT_TRUE(as_limited_user(true));
}

class Job : public ::testing::Test {
protected:
    void SetUp() override { fresh_installer_env(L"hardening", NULL, &temp, &record); }
    void TearDown() override { SetEnvironmentVariableW(kRecordVar, NULL); }
    std::wstring temp, record;
};

struct Observer {
    std::wstring record;
    HANDLE release;
    std::string folder;
};

DWORD WINAPI observe_folder(void *param)
{
    Observer *o = static_cast<Observer *>(param);
    std::vector<std::map<std::string, std::string>> runs;
    for (int i = 0; i < 400 && (runs = read_records(o->record)).empty(); i++) Sleep(50);
    if (!runs.empty()) {
        const std::wstring module = widen(runs[0]["module"]);
        o->folder = describe_path(module.substr(0, module.rfind(L'\\')));
    }
    SetEvent(o->release);
    return 0;
}

TEST_F(Job, FolderGrantsNothingToOthersWhileTheInstallerRuns)
{
    // Wine keeps no access lists on disk: it maps them to Unix permissions and reads
    // those back. What it can show is that the job folder grants Everyone nothing,
    // unlike a folder made with default security; the descriptor's effect is
    // JobSecurity.DescriptorGrantsTheUsersUnelevatedProcessesNothing's.
    broken_on_wine(true, "the folder's stored descriptor reads back as the job made it: protected, SYSTEM and "
                         "Administrators (and a limited user) with full control");
    const std::string plain = describe_path(temp);
    ASSERT_NE(std::string::npos, plain.find("Everyone")) << plain;

    Observer o;
    o.record = record;
    o.release = CreateEventW(NULL, TRUE, FALSE, L"LockmereTestObserved");
    SetEnvironmentVariableW(kHoldVar, L"LockmereTestObserved");
    HANDLE thread = CreateThread(NULL, 0, observe_folder, &o, 0, NULL);
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    WaitForSingleObject(thread, 30000);
    CloseHandle(thread);
    CloseHandle(o.release);
    SetEnvironmentVariableW(kHoldVar, NULL);

    ASSERT_FALSE(o.folder.empty()) << "the installer did not run";
    EXPECT_EQ(std::string::npos, o.folder.find("Everyone")) << o.folder;
}

// Someone else wins the race for a name: right after the job's own call, the name
// becomes something of theirs (a folder with a file in it, a file, a hard link to
// a file of theirs elsewhere), which the job must neither use nor change.
typedef BOOL(WINAPI *DeleteFileWFn)(LPCWSTR);
typedef UINT(WINAPI *GetTempFileNameWFn)(LPCWSTR, LPCWSTR, UINT, LPWSTR);
DeleteFileWFn g_real_delete = DeleteFileW;
GetTempFileNameWFn g_real_temp_name;

const Bytes kTheirs = {'t', 'h', 'e', 'i', 'r', 's'};
struct Squat {
    const wchar_t *prefix;         // of the name taken
    bool (*plant)(const std::wstring &path);
    std::wstring path, elsewhere;  // the name taken; the file a hard link there points at
    DWORD planted;                 // 1, or the error that kept it from being put there
};
Squat g_squat;

bool plant_folder(const std::wstring &path)
{
    return CreateDirectoryW(path.c_str(), NULL) && write_file(path + L"\\squatter.txt", Bytes(4, 'x'));
}

bool plant_file(const std::wstring &path) { return write_file(path, kTheirs); }

bool plant_hard_link(const std::wstring &path)
{
    return CreateHardLinkW(path.c_str(), g_squat.elsewhere.c_str(), NULL) != 0;
}

bool named(const wchar_t *path, const wchar_t *prefix)
{
    const wchar_t *slash = wcsrchr(path, L'\\');
    return slash && _wcsnicmp(slash + 1, prefix, 3) == 0;
}

void take(const wchar_t *path)
{
    g_squat.path = path;
    g_squat.planted = g_squat.plant(g_squat.path) ? 1 : GetLastError();
}

// The moment after the job removes the empty file GetTempFileNameW made, before it
// makes its own folder or file under that name.
BOOL WINAPI delete_then_squat(LPCWSTR path)
{
    BOOL ok = g_real_delete(path);
    if (g_squat.path.empty() && named(path, g_squat.prefix)) take(path);
    return ok;
}

// The moment right after GetTempFileNameW named the scratch file.
UINT WINAPI temp_name_then_squat(LPCWSTR dir, LPCWSTR prefix, UINT unique, LPWSTR out)
{
    UINT n = g_real_temp_name(dir, prefix, unique, out);
    if (n && g_squat.path.empty() && _wcsicmp(prefix, g_squat.prefix) == 0) {
        g_real_delete(out);
        take(out);
    }
    return n;
}

// A second process of the same user tries to rename the job folder, rename,
// delete, write or replace setup.exe and to put a file beside it (tamper.cpp),
// at each stage of the job, staged through the import table.
typedef HANDLE(WINAPI *CreateFileWFn)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
typedef BOOL(WINAPI *CreateProcessWFn)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                                       LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
CreateFileWFn g_real_create_file;
CreateProcessWFn g_real_create_process = CreateProcessW;

struct Tampering {
    std::wstring own_program, report, record, folder, scratch;
    std::string lines;
};
Tampering g_tamper;

std::wstring folder_of(const wchar_t *path)
{
    const std::wstring p = path;
    return p.substr(0, p.rfind(L'\\'));
}

void tamper_with(const std::wstring &folder)
{
    g_tamper.folder = folder;
    const std::wstring exe = beside_test_program(L"tamper.exe");
    std::wstring command = L"\"" + exe + L"\" \"" + folder + L"\" \"" + g_tamper.own_program + L"\" \"" +
                           g_tamper.report + L"\"";
    if (!g_tamper.scratch.empty()) command += L" \"" + g_tamper.scratch + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    if (!g_real_create_process(exe.c_str(), &command[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi)) return;
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    Bytes text;
    read_file(g_tamper.report, &text);
    g_tamper.lines.assign(text.begin(), text.end());
}

// The attempts of a tamper report that worked, the file creation aside (only an
// access list stops that, and Wine keeps none), in their order.
std::string worked_beyond_creation(const std::string &lines)
{
    std::string worked;
    for (size_t at = 0, nl; (nl = lines.find('\n', at)) != std::string::npos; at = nl + 1) {
        std::string line = lines.substr(at, nl - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos || line.substr(eq + 1) != "0" || line.compare(0, eq, "create_file") == 0) continue;
        worked += (worked.empty() ? "" : " ") + line.substr(0, eq);
    }
    return worked;
}

bool is_setup(LPCWSTR path)
{
    const size_t n = wcslen(path);
    return n >= 10 && _wcsicmp(path + n - 10, L"\\setup.exe") == 0;
}

HANDLE WINAPI create_file_then_tamper(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                      DWORD disposition, DWORD flags, HANDLE tmpl)
{
    if (g_tamper.folder.empty() && is_setup(path)) tamper_with(folder_of(path));
    return g_real_create_file(path, access, share, sa, disposition, flags, tmpl);
}

// Right after the decoder has made its scratch file, before it writes into it.
HANDLE WINAPI scratch_made_then_tamper(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                       DWORD disposition, DWORD flags, HANDLE tmpl)
{
    HANDLE made = g_real_create_file(path, access, share, sa, disposition, flags, tmpl);
    const wchar_t *slash = wcsrchr(path, L'\\');
    if (g_tamper.folder.empty() && made != INVALID_HANDLE_VALUE && slash && _wcsnicmp(slash + 1, kScratchPrefix, 3) == 0) {
        g_tamper.scratch = path;
        tamper_with(folder_of(path));
    }
    return made;
}

UINT WINAPI scratch_name_after_tamper(LPCWSTR dir, LPCWSTR prefix, UINT unique, LPWSTR out)
{
    if (g_tamper.folder.empty() && _wcsicmp(prefix, kScratchPrefix) == 0) tamper_with(dir);
    return g_real_temp_name(dir, prefix, unique, out);
}

BOOL WINAPI create_process_after_tamper(LPCWSTR app, LPWSTR cmd, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta,
                                        BOOL inherit, DWORD flags, LPVOID env, LPCWSTR cwd, LPSTARTUPINFOW si,
                                        LPPROCESS_INFORMATION pi)
{
    if (g_tamper.folder.empty() && app && is_setup(app)) tamper_with(folder_of(app));
    return g_real_create_process(app, cmd, pa, ta, inherit, flags, env, cwd, si, pi);
}

struct RunningTamper {
    std::wstring record;
    HANDLE release;
};

DWORD WINAPI tamper_while_running(void *param)
{
    RunningTamper *r = static_cast<RunningTamper *>(param);
    std::vector<std::map<std::string, std::string>> runs;
    for (int i = 0; i < 400 && (runs = read_records(r->record)).empty(); i++) Sleep(50);
    if (!runs.empty()) tamper_with(folder_of(widen(runs[0]["module"]).c_str()));
    SetEvent(r->release);
    return 0;
}

// The job run with `function` of the test program's import table pointed at `hook`,
// the real function in *real for the hook to call; -1 when there is no such import.
template <class Fn> int install_hooked(const char *function, Fn hook, Fn *real)
{
    void *found = hook_import("kernel32.dll", function, (void *)hook);
    if (!found) {
        ADD_FAILURE() << "the test program does not import " << function;
        return -1;
    }
    *real = (Fn)found;
    const int result = install_payload(L"DIVIRERUZIR", NULL, NULL);
    hook_import("kernel32.dll", function, (void *)*real);
    return result;
}

int tamper_when_folder_made() { return install_hooked("CreateFileW", create_file_then_tamper, &g_real_create_file); }
int tamper_when_payload_written()
{
    return install_hooked("GetTempFileNameW", scratch_name_after_tamper, &g_real_temp_name);
}
int tamper_when_scratch_made() { return install_hooked("CreateFileW", scratch_made_then_tamper, &g_real_create_file); }
int tamper_when_decoded()
{
    return install_hooked("CreateProcessW", create_process_after_tamper, &g_real_create_process);
}
int tamper_while_installer_runs()
{
    RunningTamper r = {g_tamper.record, CreateEventW(NULL, TRUE, FALSE, L"LockmereTestTampered")};
    SetEnvironmentVariableW(kHoldVar, L"LockmereTestTampered");
    HANDLE thread = CreateThread(NULL, 0, tamper_while_running, &r, 0, NULL);
    const int result = install_payload(L"DIVIRERUZIR", NULL, NULL);
    WaitForSingleObject(thread, 30000);
    CloseHandle(thread);
    CloseHandle(r.release);
    SetEnvironmentVariableW(kHoldVar, NULL);
    return result;
}

// Under Wine, which keeps no access lists, a second process can put a file into the
// folder: before the job makes setup.exe, a setup.exe of its own, which the job must
// then neither take over nor run. Once the installer runs, its file is no longer
// held: the installer may rename or delete it, and so may anyone.
struct Stage {
    const char *name;
    int (*install)();      // the job, with the second process let loose at the stage
    const char *may_work;  // the attempts that may get through, in their order
    int result;
};

void PrintTo(const Stage &s, std::ostream *out) { *out << s.name; }

class TamperedJob : public Job, public ::testing::WithParamInterface<Stage> {
protected:
    void SetUp() override
    {
        Job::SetUp();
        const std::wstring work = fresh_dir(L"tamper");
        g_tamper = Tampering();
        g_tamper.own_program = work + L"\\own.exe";
        g_tamper.report = work + L"\\report.txt";
        g_tamper.record = record;
        ASSERT_TRUE(write_file(g_tamper.own_program, own_resource(L"INSTALLER", MAKEINTRESOURCEW(11))));
    }
    void TearDown() override
    {
        clear_pending_deletes();  // a folder that holds the other process's file
        Job::TearDown();
    }
};

TEST_P(TamperedJob, NobodyElseCanSwapTheFolderOrTheProgram)
{
    const Stage &stage = GetParam();
    const int result = stage.install();
    ASSERT_FALSE(g_tamper.folder.empty()) << "the stage was not reached";
    printf("  %s:\n%s", stage.name, g_tamper.lines.c_str());
    EXPECT_EQ(stage.may_work, worked_beyond_creation(g_tamper.lines)) << "attempts that got through:\n"
                                                                     << g_tamper.lines;
    EXPECT_NE(std::string::npos, g_tamper.lines.find("rename_folder=")) << g_tamper.lines;
    if (!g_tamper.scratch.empty()) {
        EXPECT_NE(std::string::npos, g_tamper.lines.find("write_scratch=")) << g_tamper.lines;
    }
    // Only the job's own program ran, from its own folder; or nothing.
    auto runs = read_records(record);
    EXPECT_EQ(stage.result, result);
    if (stage.result == 0) {
        EXPECT_TRUE(runs.empty()) << "a program ran from a folder someone else wrote into";
        return;
    }
    ASSERT_EQ(1u, runs.size());
    EXPECT_EQ("main", runs[0]["name"]);
    EXPECT_EQ(0, _wcsicmp((g_tamper.folder + L"\\setup.exe").c_str(), widen(runs[0]["module"]).c_str()));
    EXPECT_TRUE(list_dir(temp).empty()) << "left in the temporary directory";
}

const Stage kStages[] = {
    {"FolderMade", tamper_when_folder_made, "create_setup", 0},
    {"PayloadWritten", tamper_when_payload_written, "", 1},
    {"ScratchFileMade", tamper_when_scratch_made, "", 1},
    {"Decoded", tamper_when_decoded, "", 1},
    {"InstallerRunning", tamper_while_installer_runs, "rename_setup delete_setup", 1},
};
INSTANTIATE_TEST_SUITE_P(, TamperedJob, ::testing::ValuesIn(kStages),
                         [](const ::testing::TestParamInfo<Stage> &info) { return std::string(info.param.name); });

// In the moment between the writable handle and the read-only one, someone writes
// another program over setup.exe: the job must see that and run nothing.
Bytes g_swap_in;
bool g_swapped;

HANDLE WINAPI swap_before_reopen(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                                 DWORD flags, HANDLE tmpl)
{
    // The reopen after the decode: for reading (and DELETE, for renaming by the handle), never for writing.
    if (!g_swapped && is_setup(path) && (access & GENERIC_READ) && !(access & GENERIC_WRITE) &&
        disposition == OPEN_EXISTING) {
        HANDLE f = g_real_create_file(path, GENERIC_WRITE, FILE_SHARE_READ, NULL, TRUNCATE_EXISTING, 0, NULL);
        DWORD put = 0;
        g_swapped = f != INVALID_HANDLE_VALUE && WriteFile(f, g_swap_in.data(), (DWORD)g_swap_in.size(), &put, NULL) &&
                    put == g_swap_in.size();
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
    return g_real_create_file(path, access, share, sa, disposition, flags, tmpl);
}

TEST_F(Job, ProgramChangedBeforeTheReadOnlyHoldIsNeverRun)
{
    g_swap_in = own_resource(L"INSTALLER", MAKEINTRESOURCEW(11));
    ASSERT_FALSE(g_swap_in.empty());
    g_swapped = false;
    g_real_create_file = (CreateFileWFn)hook_import("kernel32.dll", "CreateFileW", (void *)swap_before_reopen);
    ASSERT_NE(nullptr, g_real_create_file);
    const int result = install_payload(L"DIVIRERUZIR", NULL, NULL);
    hook_import("kernel32.dll", "CreateFileW", (void *)g_real_create_file);

    ASSERT_TRUE(g_swapped) << "the moment was not staged";
    EXPECT_EQ(0, result);
    EXPECT_TRUE(read_records(record).empty()) << "a program ran";
    EXPECT_TRUE(list_dir(temp).empty()) << "left in the temporary directory";
}

int squat_after_delete() { return install_hooked("DeleteFileW", delete_then_squat, &g_real_delete); }
int squat_after_naming() { return install_hooked("GetTempFileNameW", temp_name_then_squat, &g_real_temp_name); }

// What was put at the name, if it is not as it was left.
std::string folder_changed()
{
    const std::vector<std::wstring> inside = list_dir(g_squat.path);
    return inside.size() == 1 ? "" : "the job wrote into a folder it did not make";
}

std::string file_changed()
{
    Bytes now;
    if (!read_file(g_squat.path, &now)) return "the file is gone";
    return now == kTheirs ? "" : std::to_string(now.size()) + " bytes in the file";
}

std::string link_target_changed()
{
    Bytes now;
    if (!read_file(g_squat.elsewhere, &now)) return "the file the link points at is gone";
    return now == kTheirs ? "" : std::to_string(now.size()) + " bytes written through the link";
}

struct NameTaken {
    const char *name;
    const wchar_t *prefix;  // lcm: the job folder; UAS: the decoder's scratch file
    int (*install)();       // the job, with the name taken at the row's moment
    bool (*plant)(const std::wstring &path);
    std::string (*changed)();
};

void PrintTo(const NameTaken &n, std::ostream *out) { *out << n.name; }

class SquattedJob : public Job, public ::testing::WithParamInterface<NameTaken> {
protected:
    void SetUp() override
    {
        Job::SetUp();
        g_squat = Squat();
        g_squat.prefix = GetParam().prefix;
        g_squat.plant = GetParam().plant;
        g_squat.elsewhere = fresh_dir(L"theirs") + L"\\theirs.dat";
        ASSERT_TRUE(write_file(g_squat.elsewhere, kTheirs));
    }
    void TearDown() override
    {
        end_leftovers();  // the job folder, which holds what they put there
        clear_pending_deletes();
        Job::TearDown();
    }
};

TEST_P(SquattedJob, EndsWithZeroAndLeavesWhatWasPutThere)
{
    const int result = GetParam().install();
    ASSERT_FALSE(g_squat.path.empty()) << "the race was not staged";
    ASSERT_EQ(1u, g_squat.planted) << "the error that kept anything from being put at " << utf8(g_squat.path);
    EXPECT_EQ(0, result);
    EXPECT_EQ("", GetParam().changed()) << utf8(g_squat.path);
    EXPECT_TRUE(read_records(record).empty()) << "an installer ran";
}

const NameTaken kNamesTaken[] = {
    // Right after GetTempFileNameW: a folder, which the decoder's DeleteFileW leaves.
    {"ScratchNameByAFolder", kScratchPrefix, squat_after_naming, plant_folder, folder_changed},
    // Between the decoder's DeleteFileW and its CreateFileW: a file, or a hard link
    // through which an elevated launcher would write into a file of theirs.
    {"ScratchNameByAFile", kScratchPrefix, squat_after_delete, plant_file, file_changed},
    {"ScratchNameByAHardLink", kScratchPrefix, squat_after_delete, plant_hard_link, link_target_changed},
};
INSTANTIATE_TEST_SUITE_P(, SquattedJob, ::testing::ValuesIn(kNamesTaken),
                         [](const ::testing::TestParamInfo<NameTaken> &info) { return std::string(info.param.name); });

// The job folder's names, taken by someone else in the moment before the job makes
// each (caught in NtCreateFile, which the job finds through GetProcAddress): the
// first `taken` tries, or every one (a namespace that stays full or contested). The
// job draws a fresh random name each time, never uses or touches what it met, and
// fails closed, naming the temporary folder, when every name it drew was taken.
struct Race {
    const char *name;
    int taken;  // tries whose name is taken
    bool (*plant)(const std::wstring &path);
    int result;
};

void PrintTo(const Race &r, std::ostream *out) { *out << r.name; }

const Race *g_race;
std::vector<std::wstring> g_raced;  // the names taken
int g_race_tries;
std::wstring g_race_dir;  // where the job makes its folder, relative to that folder's handle

LONG NTAPI nt_create_raced(HANDLE *file, ACCESS_MASK access, OBJECT_ATTRIBUTES *attributes, IO_STATUS_BLOCK *io,
                           LARGE_INTEGER *size, ULONG file_attributes, ULONG share, ULONG disposition, ULONG options,
                           void *ea, ULONG ea_length)
{
    if (disposition == FILE_CREATE && attributes && attributes->ObjectName) {
        const std::wstring nt(attributes->ObjectName->Buffer, attributes->ObjectName->Length / sizeof(wchar_t));
        const std::wstring whole = attributes->RootDirectory ? L"\\??\\" + g_race_dir + L"\\" + nt : nt;
        if (named(whole.c_str(), kJobFolderPrefix) && ++g_race_tries <= g_race->taken) {
            const std::wstring path = whole.substr(4);  // after \??\.
            if (g_race->plant(path)) g_raced.push_back(path);
        }
    }
    return g_real_nt_create(file, access, attributes, io, size, file_attributes, share, disposition, options, ea,
                            ea_length);
}

FARPROC WINAPI get_proc_racing(HMODULE module, LPCSTR name)
{
    FARPROC found = g_real_get_proc(module, name);
    if (found && HIWORD((DWORD_PTR)name) && strcmp(name, "NtCreateFile") == 0) {
        g_real_nt_create = (NtCreateFileFn)(void *)found;
        return (FARPROC)(void *)nt_create_raced;
    }
    return found;
}

bool is_job_name(const std::wstring &name)
{
    if (name.size() != 3 + JOB_FOLDER_DIGITS + 4 || name.compare(0, 3, kJobFolderPrefix) != 0 ||
        name.compare(name.size() - 4, 4, kJobFolderSuffix) != 0)
        return false;
    for (size_t i = 3; i < 3 + JOB_FOLDER_DIGITS; i++)
        if (!wcschr(L"0123456789ABCDEF", name[i])) return false;
    return true;
}

class NameRace : public Job, public ::testing::WithParamInterface<Race> {};

TEST_P(NameRace, NeverUsesOrTouchesATakenNameAndFailsClosedWhenAllAre)
{
    const Race &c = GetParam();
    g_race = &c;
    g_raced.clear();
    g_race_tries = 0;
    g_race_dir = temp;
    g_real_get_proc = (GetProcAddressFn)hook_import("kernel32.dll", "GetProcAddress", (void *)get_proc_racing);
    ASSERT_NE(nullptr, g_real_get_proc);
    InstallFailure failure;
    const int result = install_payload(L"DIVIRERUZIR", NULL, &failure);
    hook_import("kernel32.dll", "GetProcAddress", (void *)g_real_get_proc);

    EXPECT_EQ(c.result, result);
    const size_t taken = c.result ? (size_t)c.taken : 16u;
    EXPECT_EQ(taken, g_raced.size()) << "names drawn and taken";
    EXPECT_EQ(c.result ? taken + 1 : taken, (size_t)g_race_tries) << "tries";
    std::vector<std::wstring> distinct = g_raced;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_TRUE(std::unique(distinct.begin(), distinct.end()) == distinct.end()) << "a name drawn twice";
    for (const std::wstring &path : g_raced) {
        SCOPED_TRACE(utf8(path));
        EXPECT_TRUE(is_job_name(path.substr(path.rfind(L'\\') + 1)));
        if (is_dir(path)) {
            EXPECT_EQ(1u, list_dir(path).size()) << "the job wrote into a folder it did not make";
        } else {
            Bytes now;
            EXPECT_TRUE(read_file(path, &now) && now == kTheirs) << "their file changed or gone";
        }
    }
    auto runs = read_records(record);
    if (c.result) {
        ASSERT_EQ(1u, runs.size());
        const std::wstring folder = job_folder_of(runs[0], temp);
        EXPECT_TRUE(is_job_name(folder.substr(folder.rfind(L'\\') + 1))) << utf8(folder);
        EXPECT_TRUE(std::find(g_raced.begin(), g_raced.end(), folder) == g_raced.end()) << "a taken name used";
        EXPECT_FALSE(exists(folder));
    } else {
        EXPECT_TRUE(runs.empty()) << "an installer ran";
        EXPECT_EQ((DWORD)ERROR_ALREADY_EXISTS, failure.error);
        EXPECT_EQ(utf8(temp + L"\\"), utf8(failure.folder)) << "the temporary folder named";
    }
    EXPECT_EQ(g_raced.size(), list_dir(temp).size()) << "left, beside what was theirs";
    for (const std::wstring &path : g_raced) remove_tree(path);
}

const Race kRaces[] = {
    {"FirstThreeNamesTakenByFolders", 3, plant_folder, 1},
    {"FirstNameTakenByAFile", 1, plant_file, 1},
    {"EveryNameTakenByFolders", 1000, plant_folder, 0},
    {"EveryNameTakenByFiles", 1000, plant_file, 0},
};
INSTANTIATE_TEST_SUITE_P(, NameRace, ::testing::ValuesIn(kRaces),
                         [](const ::testing::TestParamInfo<Race> &info) { return std::string(info.param.name); });

// The system's random generator fails: the install fails closed with its error,
// naming the temporary folder, and nothing is made.
typedef BOOL(WINAPI *CryptAcquireFn)(HCRYPTPROV *, LPCWSTR, LPCWSTR, DWORD, DWORD);
typedef BOOL(WINAPI *CryptGenRandomFn)(HCRYPTPROV, DWORD, BYTE *);
const DWORD kProviderError = (DWORD)NTE_PROVIDER_DLL_FAIL;

BOOL WINAPI acquire_fails(HCRYPTPROV *, LPCWSTR, LPCWSTR, DWORD, DWORD)
{
    SetLastError(kProviderError);
    return FALSE;
}

BOOL WINAPI random_fails(HCRYPTPROV, DWORD, BYTE *)
{
    SetLastError(kProviderError);
    return FALSE;
}

struct ProviderFault {
    const char *name;
    const char *function;
    void *replacement;
};

void PrintTo(const ProviderFault &f, std::ostream *out) { *out << f.name; }

class RandomProvider : public Job, public ::testing::WithParamInterface<ProviderFault> {};

TEST_P(RandomProvider, ThatFailsFailsTheInstallClosed)
{
    const ProviderFault &f = GetParam();
    void *real = hook_import("advapi32.dll", f.function, f.replacement);
    ASSERT_NE(nullptr, real);
    InstallFailure failure;
    const int result = install_payload(L"DIVIRERUZIR", NULL, &failure);
    hook_import("advapi32.dll", f.function, real);
    EXPECT_EQ(0, result);
    EXPECT_EQ(kProviderError, failure.error);
    EXPECT_EQ(utf8(temp + L"\\"), utf8(failure.folder)) << "the temporary folder named";
    EXPECT_TRUE(list_dir(temp).empty()) << "made: " << list_dir(temp).size();
    EXPECT_TRUE(read_records(record).empty()) << "an installer ran";
}

const ProviderFault kProviderFaults[] = {
    {"AcquireContextFails", "CryptAcquireContextW", (void *)acquire_fails},
    {"GenRandomFails", "CryptGenRandom", (void *)random_fails},
};
INSTANTIATE_TEST_SUITE_P(, RandomProvider, ::testing::ValuesIn(kProviderFaults),
                         [](const ::testing::TestParamInfo<ProviderFault> &info) { return std::string(info.param.name); });

// In the moment between the job's closing its hold and its DELETE open of the
// emptied folder, one with DELETE on it (here the test, with the launcher's
// rights) puts the folder aside and an empty folder of theirs at its name: the
// job compares the file index and deletes neither.
std::wstring g_swap_dir, g_put_aside, g_stand_in;
bool g_swap_done;

LONG NTAPI nt_create_swapping(HANDLE *file, ACCESS_MASK access, OBJECT_ATTRIBUTES *attributes, IO_STATUS_BLOCK *io,
                              LARGE_INTEGER *size, ULONG file_attributes, ULONG share, ULONG disposition, ULONG options,
                              void *ea, ULONG ea_length)
{
    if (!g_swap_done && (access & DELETE) && disposition == FILE_OPEN && attributes && attributes->RootDirectory &&
        attributes->ObjectName) {
        const std::wstring name(attributes->ObjectName->Buffer, attributes->ObjectName->Length / sizeof(wchar_t));
        if (_wcsnicmp(name.c_str(), kJobFolderPrefix, 3) == 0) {
            g_swap_done = true;
            g_stand_in = g_swap_dir + L"\\" + name;
            g_put_aside = g_stand_in + L".aside";
            if (MoveFileW(g_stand_in.c_str(), g_put_aside.c_str())) CreateDirectoryW(g_stand_in.c_str(), NULL);
        }
    }
    return g_real_nt_create(file, access, attributes, io, size, file_attributes, share, disposition, options, ea,
                            ea_length);
}

FARPROC WINAPI get_proc_swapping(HMODULE module, LPCSTR name)
{
    FARPROC found = g_real_get_proc(module, name);
    if (found && HIWORD((DWORD_PTR)name) && strcmp(name, "NtCreateFile") == 0) {
        g_real_nt_create = (NtCreateFileFn)(void *)found;
        return (FARPROC)(void *)nt_create_swapping;
    }
    return found;
}

TEST_F(Job, FolderSwappedBeforeItsRemovalIsLetBe)
{
    g_swap_dir = temp;
    g_swap_done = false;
    g_real_get_proc = (GetProcAddressFn)hook_import("kernel32.dll", "GetProcAddress", (void *)get_proc_swapping);
    ASSERT_NE(nullptr, g_real_get_proc);
    EXPECT_EQ(1, install_payload(L"DIVIRERUZIR", NULL, NULL));
    hook_import("kernel32.dll", "GetProcAddress", (void *)g_real_get_proc);
    ASSERT_TRUE(g_swap_done) << "no DELETE open of the job folder";
    EXPECT_TRUE(is_dir(g_put_aside)) << "the job's own folder, put aside, deleted";
    EXPECT_TRUE(is_dir(g_stand_in)) << "the folder at its name, not the job's, deleted";
    EXPECT_EQ(0u, next_leftover_try()) << "tried again: the job's folder is gone from its name";
    end_leftovers();
    remove_tree(g_put_aside);
    remove_tree(g_stand_in);
}

// The start-up clean-up of earlier boots' job folders in <windows>\Temp, one
// object at a job folder's name per row. Nobody can restart the prefix inside a
// test, so the boot comes out later than the row's folder (or as it is) through
// NtQuerySystemInformation, which the clean-up finds through GetProcAddress.
// Wine stores no descriptor (it maps access lists to Unix permissions): the
// owner and access list the clean-up reads come through GetSecurityInfo in the
// import table, answered as the job made them (the folder's own) or with the
// user as the owner (someone else's folder of the same form); the real call is
// made first, on the handle the clean-up holds.
enum Owner { OWNER_JOB, OWNER_SOMEONE_ELSE };
enum Boot { BOOT_AFTER_THE_FOLDER, BOOT_AS_IT_IS };

struct Earlier {
    const char *name;
    Boot boot;
    Owner owner;
    // What stands at the name: 0 a job's folder with files and a folder inside,
    // 1 a link to the victim, 2 a job's folder holding a link to the victim.
    int kind;
    bool in_use;       // the test's working directory in it
    bool marked;       // someone's restart mark names a path inside it
    bool removed;      // on Windows
    bool removed_on_wine;
    bool limited = false;  // a limited user's launcher: it cleans up nothing
};

void PrintTo(const Earlier &e, std::ostream *out) { *out << e.name; }

typedef LONG(NTAPI *NtQuerySystemInformationFn)(ULONG, void *, ULONG, ULONG *);
typedef DWORD(WINAPI *GetSecurityInfoFn)(HANDLE, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID *, PSID *, PACL *, PACL *,
                                         PSECURITY_DESCRIPTOR *);
const Earlier *g_earlier;
NtQuerySystemInformationFn g_real_query_system;
GetSecurityInfoFn g_real_get_security;
int g_boot_asked, g_owner_asked;

LONG NTAPI query_system_later_boot(ULONG kind, void *info, ULONG size, ULONG *got)
{
    const LONG status = g_real_query_system(kind, info, size, got);
    if (kind == 3 && status >= 0 && size >= 8) {
        g_boot_asked++;
        if (g_earlier->boot == BOOT_AFTER_THE_FOLDER) {

            FILETIME now;
            GetSystemTimeAsFileTime(&now);
            LARGE_INTEGER later;
            later.LowPart = now.dwLowDateTime;
            later.HighPart = (LONG)now.dwHighDateTime;
            later.QuadPart += 10000000LL * 3600;  // an hour on: every folder of the row is older
            memcpy(info, &later, sizeof later);
        }
    }
    return status;
}

FARPROC WINAPI get_proc_boot(HMODULE module, LPCSTR name)
{
    FARPROC found = g_real_get_proc(module, name);
    if (found && HIWORD((DWORD_PTR)name) && strcmp(name, "NtQuerySystemInformation") == 0) {
        g_real_query_system = (NtQuerySystemInformationFn)(void *)found;
        return (FARPROC)(void *)query_system_later_boot;
    }
    return found;
}

DWORD WINAPI get_security_as_made(HANDLE handle, SE_OBJECT_TYPE type, SECURITY_INFORMATION what, PSID *owner,
                                  PSID *group, PACL *dacl, PACL *sacl, PSECURITY_DESCRIPTOR *descriptor)
{
    PSECURITY_DESCRIPTOR real = NULL;
    const DWORD error = g_real_get_security(handle, type, what, owner, group, dacl, sacl, &real);
    if (error) return error;
    LocalFree(real);
    g_owner_asked++;
    JobSecurity job;
    const bool made = make_job_security(&job, TRUE) != 0;
    PSID who = job.administrators;
    if (g_earlier->owner == OWNER_SOMEONE_ELSE) who = ((TOKEN_USER *)job.user)->User.Sid;
    SECURITY_DESCRIPTOR absolute;
    InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorOwner(&absolute, who, FALSE);
    SetSecurityDescriptorDacl(&absolute, TRUE, (ACL *)job.acl, FALSE);
    DWORD size = 0;
    MakeSelfRelativeSD(&absolute, NULL, &size);
    PSECURITY_DESCRIPTOR out = made && size ? LocalAlloc(LMEM_FIXED, size) : NULL;
    const bool ok = out && MakeSelfRelativeSD(&absolute, out, &size);
    free_job_security(&job);
    if (!ok) {
        LocalFree(out);
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    BOOL defaulted, present;
    if (owner) GetSecurityDescriptorOwner(out, owner, &defaulted);
    if (dacl) GetSecurityDescriptorDacl(out, &present, dacl, &defaulted);
    if (group) *group = NULL;
    if (sacl) *sacl = NULL;
    *descriptor = out;
    return 0;
}

class EarlierJobs : public ::testing::TestWithParam<Earlier> {
protected:
    void SetUp() override
    {
        as_limited_user(GetParam().limited);
        clear_pending_deletes();
        g_earlier = &GetParam();
        g_boot_asked = g_owner_asked = 0;
        folder = system_temp_dir() + L"\\lcm0EA1E500.tmp";
        victim = system_temp_dir() + L"\\earlier-victim";
        // What a row cut short left: links first, which remove_tree would enter.
        remove_unix_link(folder + L"\\inner");
        remove_unix_link(folder);
        remove_tree(folder);
        remove_tree(victim);
        GetCurrentDirectoryW(MAX_PATH, cwd);
    }
    void TearDown() override
    {
        SetCurrentDirectoryW(cwd);
        if (g_real_get_proc) hook_import("kernel32.dll", "GetProcAddress", (void *)g_real_get_proc);
        if (g_real_get_security) hook_import("advapi32.dll", "GetSecurityInfo", (void *)g_real_get_security);
        g_real_get_proc = NULL;
        g_real_get_security = NULL;
        if (GetParam().kind == 1) remove_unix_link(folder);
        if (GetParam().kind == 2) remove_unix_link(folder + L"\\inner");
        remove_tree(folder);
        remove_tree(victim);
        clear_pending_deletes();
        as_limited_user(true);
    }
    bool make_own_folder()
    {
        JobSecurity job;
        bool ok = make_job_security(&job, TRUE);
        SECURITY_ATTRIBUTES attributes = {sizeof attributes, &job.descriptor, FALSE};
        ok = ok && CreateDirectoryW(folder.c_str(), &attributes);
        free_job_security(&job);
        return ok && write_file(folder + L"\\setup.exe", Bytes(3, 's')) && CreateDirectoryW((folder + L"\\own").c_str(), NULL) &&
               write_file(folder + L"\\own\\data.bin", Bytes(5, 'd'));
    }
    std::wstring folder, victim;
    wchar_t cwd[MAX_PATH];
};

TEST_P(EarlierJobs, RemovesOnlyFoldersItProvesItsOwnAndEntersNoLink)
{
    const Earlier &e = GetParam();
    ASSERT_TRUE(CreateDirectoryW(victim.c_str(), NULL));
    ASSERT_TRUE(write_file(victim + L"\\setup.exe", Bytes(4, 'v')) && write_file(victim + L"\\data.bin", Bytes(4, 'v')));
    if (e.kind == 1) {
        ASSERT_TRUE(make_unix_link(folder, victim));
    } else {
        ASSERT_TRUE(make_own_folder());
        if (e.kind == 2) {
            ASSERT_TRUE(make_unix_link(folder + L"\\inner", victim));
        }
    }
    if (e.in_use) {
        ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    }
    if (e.marked) {
        ASSERT_TRUE(MoveFileExW((folder + L"\\own\\data.bin").c_str(), NULL, MOVEFILE_DELAY_UNTIL_REBOOT));
    }
    g_real_get_proc = (GetProcAddressFn)hook_import("kernel32.dll", "GetProcAddress", (void *)get_proc_boot);
    g_real_get_security = (GetSecurityInfoFn)hook_import("advapi32.dll", "GetSecurityInfo", (void *)get_security_as_made);
    ASSERT_NE(nullptr, g_real_get_proc);
    ASSERT_NE(nullptr, g_real_get_security);
    printf("  platform note: Wine stores no descriptor; the owner and access list are answered through "
           "GetSecurityInfo in the import table (%s)\n", e.owner == OWNER_JOB ? "as the job made them" : "the user the owner");

    clean_earlier_job_folders();
    SetCurrentDirectoryW(cwd);

    EXPECT_EQ(e.limited ? 0 : 1, g_boot_asked) << "times the boot time was read";
    const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != NULL;
    const bool removed = broken_on_wine(wine && e.removed_on_wine != e.removed,
                                        "a link inside is deleted as itself, never entered, and the folder goes")
                             ? e.removed_on_wine
                             : e.removed;
    if (e.owner == OWNER_SOMEONE_ELSE) {
        EXPECT_EQ(1, g_owner_asked) << "the owner read";
    }
    EXPECT_EQ(removed, !exists(folder)) << (removed ? "left" : "removed");
    if (!removed && e.kind == 0) {  // what holds a link may lose what is ours beside it
        EXPECT_TRUE(exists(folder + L"\\own\\data.bin")) << "what was inside was touched";
    }
    Bytes v;
    EXPECT_TRUE(read_file(victim + L"\\setup.exe", &v) && v == Bytes(4, 'v')) << "the victim's file deleted";
    EXPECT_TRUE(read_file(victim + L"\\data.bin", &v) && v == Bytes(4, 'v')) << "the victim's file deleted";
}

const Earlier kEarlier[] = {
    {"EarlierBootsFolderRemoved", BOOT_AFTER_THE_FOLDER, OWNER_JOB, 0, false, false, true, true},
    {"FolderOfThisBootStays", BOOT_AS_IT_IS, OWNER_JOB, 0, false, false, false, false},
    {"SomeoneElsesFolderStays", BOOT_AFTER_THE_FOLDER, OWNER_SOMEONE_ELSE, 0, false, false, false, false},
    {"LinkAtTheNameStays", BOOT_AFTER_THE_FOLDER, OWNER_JOB, 1, false, false, false, false},
    {"FolderInUseStays", BOOT_AFTER_THE_FOLDER, OWNER_JOB, 0, true, false, false, false},
    {"FolderARestartMarkNamesStays", BOOT_AFTER_THE_FOLDER, OWNER_JOB, 0, false, true, false, false},
    // Windows deletes the link as itself; Wine follows it, so it stays, and with it the folder.
    {"LinkInsideNeverEntered", BOOT_AFTER_THE_FOLDER, OWNER_JOB, 2, false, false, true, false},
    {"LimitedUsersLauncherLeavesIt", BOOT_AFTER_THE_FOLDER, OWNER_JOB, 0, false, false, false, false, true},
};
INSTANTIATE_TEST_SUITE_P(, EarlierJobs, ::testing::ValuesIn(kEarlier),
                         [](const ::testing::TestParamInfo<Earlier> &info) { return std::string(info.param.name); });

}  // namespace
