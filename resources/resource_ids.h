/* Identifiers shared by the resource script and the launcher's code. */
#ifndef LOCKMERE_RESOURCE_IDS_H
#define LOCKMERE_RESOURCE_IDS_H

#define IDD_SETUP_MENU          101
#define IDI_SETUP_MENU          102

/* Controls of IDD_SETUP_MENU. IDOK and IDCANCEL come from the platform headers. */
#ifndef IDOK
#define IDOK                    1
#endif
#ifndef IDCANCEL
#define IDCANCEL                2
#endif
#define IDC_INSTALL_SERVICE     1001
#define IDC_INSTALL_MAIN        1003
#define IDC_DESC_MAIN           1004
#define IDC_DESC_SERVICE        1005
#define IDC_NOTE                1007
#define IDC_DETAIL_MAIN         1008
#define IDC_DETAIL_SERVICE      1009

/* String table, the same IDs in both languages. IDs 113-118 and 120-122 are the
   rest of the edition grid (112 + 4 * variant + tier) and have no names. */
#define IDS_SETUP_MENU          103
#define IDS_INSTALLATION        104
#define IDS_SERVICE_BUTTON      105
#define IDS_XP_SERVICE_BUTTON   106
#define IDS_MAIN_DESC           107
#define IDS_SERVICE_DESC        108
#define IDS_XP_SERVICE_DESC     109
#define IDS_EXIT                110
#define IDS_NOTE                111
#define IDS_EDITION_FIRST       112
#define IDS_EDITION_NAME        119
#define IDS_EDITION_TITLE       123
#define IDS_VERSION             124
#define IDS_DETAIL              125
#define IDS_URL_MAIN            126
#define IDS_URL_SERVICE         127
#define IDS_URL_XP_SERVICE      128
#define IDS_VERSION_VARIANT     129
/* The command line's boxes: its usage, and switches from a caller that is not elevated. */
#define IDS_USAGE               130
#define IDS_ELEVATION_REQUIRED  131

#define IDS_FIRST               IDS_SETUP_MENU
#define IDS_LAST                IDS_ELEVATION_REQUIRED

/* Payload resources: bare names for the resource script, wide strings for the code. */
#define PAYLOAD_TYPE_ID         MODULE
#define PAYLOAD_MAIN_ID         DIVIRERUZIR
#define PAYLOAD_SERVICE_ID      RAVARURIRI

#ifndef RC_INVOKED
#define LOCKMERE_WSTR_(x)       L"" #x
#define LOCKMERE_WSTR(x)        LOCKMERE_WSTR_(x)
#define PAYLOAD_TYPE            LOCKMERE_WSTR(PAYLOAD_TYPE_ID)
#define PAYLOAD_MAIN            LOCKMERE_WSTR(PAYLOAD_MAIN_ID)
#define PAYLOAD_SERVICE         LOCKMERE_WSTR(PAYLOAD_SERVICE_ID)
#endif

#endif
