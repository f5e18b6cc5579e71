// File helpers for the tests that run under Wine: scratch folders, whole-file
// reads and writes, folder listings, the test installer's records.
#ifndef LOCKMERE_TESTS_WINE_FILES_H
#define LOCKMERE_TESTS_WINE_FILES_H

#include <windows.h>

#include <map>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// A fresh, empty folder under this run's own scratch root.
std::wstring fresh_dir(const std::wstring &name);
// A fresh, empty folder `name` on the test disk that the environment variable `var`
// names (LOCKMERE_SMALL_DISK: with-small-disk.sh mounts it); false without one.
bool fresh_dir_on(const wchar_t *var, const std::wstring &name, std::wstring *dir);
// Points GetTempPathW at `dir` (TMP and TEMP), for this process and its children.
void set_temp_dir(const std::wstring &dir);
std::wstring temp_dir();

// The system's temporary folder (C:\windows\Temp in a Wine prefix), where the job
// of a launcher with administrator rights runs whatever TMP and TEMP say.
std::wstring system_temp_dir();
// <windows>\SystemTemp, which Windows 11 has and a Wine prefix has not: made (true
// when it is there then) and removed with what is in it.
std::wstring system_temp_folder_dir();
bool make_system_temp_folder();
void remove_system_temp_folder();
// Puts the system's temporary folder aside and, in its place, a link to the
// folder `target` (a test disk), or nothing when `target` is empty; and puts it
// back. False when that could not be done.
bool replace_system_temp(const std::wstring &target);
bool restore_system_temp();
// Makes `link` a symbolic link on the Unix side to `target` (as Wine shows a link
// to its programs, as a reparse point that it follows whatever it is opened
// with; the target may be missing), and removes such a link (or a
// file) again; false when that could not be done.
bool make_unix_link(const std::wstring &link, const std::wstring &target);
bool remove_unix_link(const std::wstring &link);
// Removes the folder `dir` and what is in it on the Unix side, links included
// (which remove_tree leaves under Wine); false when it is still there.
bool remove_with_unix(const std::wstring &dir);
// The job folders ("lcm...") in `dir`.
std::vector<std::wstring> job_folders_in(const std::wstring &dir);
// The folder that an installer's record says its setup.exe lay in, checked to be a
// job folder ("lcm....tmp") of `dir`.
std::wstring job_folder_of(const std::map<std::string, std::string> &run, const std::wstring &dir);

bool read_file(const std::wstring &path, Bytes *data);
bool write_file(const std::wstring &path, const Bytes &data);
bool exists(const std::wstring &path);
bool is_dir(const std::wstring &path);
// Names in `dir` (no "." or ".."), sorted.
std::vector<std::wstring> list_dir(const std::wstring &dir);
void remove_tree(const std::wstring &path);

// A fresh temporary directory (`name`-temp) and a fresh record file for the test
// installer, both set in the environment that installers inherit, with the name
// of the event it waits for (NULL: it does not wait) and no exit code set.
void fresh_installer_env(const std::wstring &name, const wchar_t *hold_event, std::wstring *temp,
                         std::wstring *record);

// A folder below `base` whose full path is exactly `length` characters long,
// made of nested folders of at most 50 characters each.
std::wstring deep_dir(const std::wstring &base, size_t length);

// The paths that MoveFileExW has marked for deletion at the next restart, in
// their order, as the registry holds them (\??\C:\...); and removing all marks.
std::vector<std::wstring> pending_deletes();
void clear_pending_deletes();

// `name` in the folder of the running test program (its helper programs and libraries).
std::wstring beside_test_program(const wchar_t *name);

// A resource of the running test program.
Bytes own_resource(const wchar_t *name, const wchar_t *type);

// The test installer's records, one map per run, in the order they ran.
std::vector<std::map<std::string, std::string>> read_records(const std::wstring &path);

std::string utf8(const std::wstring &text);
std::wstring widen(const std::string &utf8_text);

#endif
