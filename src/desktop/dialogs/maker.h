#pragma once
// The maker's notice and the version the information dialogs show, and the sections of the
// installed help their buttons open: settings of this build, kept in one place.

namespace hop {

// One line of the about box: how to reach the maker.
inline constexpr const char* maker_contact_address = "mail@quillon.example";
// The help's section the about box's "Help" opens: the top of its page.
inline constexpr const char* about_help_section = "";
// The help's section on the map files and how to get more detailed ones, opened by the Zoom
// Error dialog's "Get Maps".
inline constexpr const char* maps_help_section = "maps";

// The attribution of the installed IP data (DB-IP Lite, under CC BY 4.0) in the about box.
inline constexpr const char* ip_data_credit =
    "IP geolocation by DB-IP.com: the DB-IP Lite database, licensed under CC BY 4.0.";

// The maker's notice of the start-up dialog and the about box.
inline constexpr const char* maker_notice = "Made by Quillon Software";
// The version line of the start-up dialog and the about box: the program's own version, as
// the build names it.
extern const char* const version_line;

} // namespace hop
