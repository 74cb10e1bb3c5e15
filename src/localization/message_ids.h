#pragma once

// The catalog messages the program shows, by what they say; the IDs themselves are fixed and name the catalog
// entries in locales/*.po.
namespace ostrelle::messages {

inline constexpr const char* CONNECT_YOUR_PHONE = "T0002";
inline constexpr const char* HALF_IDENTITY = "T1037";
inline constexpr const char* TOKEN_TOO_SHORT = "T1038";
inline constexpr const char* NO_TARGET_APPLICATION = "T1040";
inline constexpr const char* NO_TARGET_WINDOW = "T1041";
inline constexpr const char* KEY_EVENT_REFUSED = "T1042";
inline constexpr const char* UNNAMED_DEVICE = "T1043";
inline constexpr const char* PHONE_CONNECTED = "T1044";
inline constexpr const char* CONNECTION_LOST = "T1045";
inline constexpr const char* SCAN_NOT_TYPED = "T1046";
inline constexpr const char* LAST_EVENT = "T1047";
inline constexpr const char* CONNECTION_ENDED_WITH_ERROR = "T1048";
inline constexpr const char* PROGRAM_NAME = "T1049";
inline constexpr const char* READY = "T1050";
inline constexpr const char* NOT_RECEIVING = "T1051";
inline constexpr const char* NOT_RECEIVING_HELP = "T1052";
inline constexpr const char* SUFFIX_NONE = "T1053";
inline constexpr const char* PAIRING_INTRO = "T1054";
inline constexpr const char* HOST_LABEL = "T1055";
inline constexpr const char* PORT_LABEL = "T1056";
inline constexpr const char* HOST_UNUSABLE = "T1057";
inline constexpr const char* STOP_RECEIVING = "T1058";
inline constexpr const char* RECEIVE_SCANS = "T1059";
inline constexpr const char* STOPPED_RECEIVING = "T1060";
inline constexpr const char* TYPING_NOT_ALLOWED = "T1062";
inline constexpr const char* RECEIVING = "T1063";
inline constexpr const char* RECEIVING_HELP = "T1064";
inline constexpr const char* RECEIVING_STARTED = "T1065";
inline constexpr const char* SUFFIX_LABEL = "T1066";
inline constexpr const char* OWN_WINDOW_NOTE = "T1069";
inline constexpr const char* HELP_NO_UI = "T1070";
inline constexpr const char* HELP_HOST = "T1071";
inline constexpr const char* CUT_FOR_ROOM = "T1072";
inline constexpr const char* REFUSED_FOR_WANT_OF_A_SLOT = "T1073";
inline constexpr const char* CANNOT_ACCEPT = "T1074";
inline constexpr const char* ACCEPTING_AGAIN = "T1075";
inline constexpr const char* LEDGER_FAILED = "T1076";
inline constexpr const char* FOCUS_MOVED_WHILE_TYPING = "T1077";
inline constexpr const char* NO_FREE_KEY_CODE = "T1078";
inline constexpr const char* PORTAL_MISSING = "T1079";
inline constexpr const char* PORTAL_CONSENT_REFUSED = "T1080";
inline constexpr const char* PORTAL_SESSION_CLOSED = "T1081";
inline constexpr const char* PORTAL_CANNOT_TYPE_CHARACTER = "T1082";
inline constexpr const char* HELP_QR = "T1083";
inline constexpr const char* WINDOW_IN_FRONT_HAS_HIGHER_RIGHTS = "T1087";
inline constexpr const char* NO_WINDOW_IN_FRONT = "T1088";
inline constexpr const char* RIGHTS_OF_WINDOW_IN_FRONT_UNKNOWN = "T1089";
inline constexpr const char* MAPPING_NOT_TAKEN = "T1090";
inline constexpr const char* KEYBOARD_CHANGED_WHILE_TYPING = "T1091";
inline constexpr const char* SECURE_INPUT_ON = "T1095";
inline constexpr const char* ALREADY_RUNNING = "T1100";
inline constexpr const char* SHOW_WINDOW = "T1101";
inline constexpr const char* START_AT_LOGIN = "T1102";
inline constexpr const char* QUIT = "T1103";
inline constexpr const char* UNARMED_SCAN_TITLE = "T1104";
inline constexpr const char* UNARMED_SCAN = "T1105";
inline constexpr const char* LOGIN_START_NOT_CHANGED = "T1106";
inline constexpr const char* HELP_MINIMIZED = "T1107";
inline constexpr const char* CHARACTER_NOT_ON_LAYOUT = "T1150";
inline constexpr const char* LAYOUT_UNKNOWN = "T1151";
inline constexpr const char* RECENT_SCANS = "T1130";
inline constexpr const char* COPY_SCAN = "T1131";
inline constexpr const char* CLEAR_SCANS = "T1132";
inline constexpr const char* SCAN_TYPED = "T1133";
inline constexpr const char* SCAN_INPUT_OFF = "T1134";
inline constexpr const char* SCAN_REFUSED = "T1135";
inline constexpr const char* SCAN_FAILED = "T1136";
inline constexpr const char* SCAN_REPEATED = "T1137";
inline constexpr const char* TEST_EVENT = "T1138";
inline constexpr const char* LAST_SCAN = "T1139";
inline constexpr const char* SCAN_ROW_NAME = "T1140";
inline constexpr const char* PAIRING_CODE_NAME = "T1141";

} // namespace ostrelle::messages
