// The install job asks CheckTokenMembership whether the launcher has administrator
// rights, and Wine gives every process those rights. Through the import table of
// the running program, this makes the answer for Administrators "no", as Windows
// gives it to a limited user's launcher on Windows 2000 or XP.
#ifndef LOCKMERE_TESTS_WINE_LIMITED_USER_H
#define LOCKMERE_TESTS_WINE_LIMITED_USER_H

// Answers "no" from now on (true) or lets the real answer through again (false);
// false when the program does not import CheckTokenMembership.
bool as_limited_user(bool on);

#endif
