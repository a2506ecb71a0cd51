#pragma once
// The maker's addresses and the texts the information dialogs show: settings of this build,
// kept in one place. The addresses use the reserved ".example" domain until the maker's real
// ones are known.

namespace hop {

// One line of the about box: how to reach the maker.
inline constexpr const char* maker_contact_address = "mail@quillon.example";
// The maker's web page, opened by the about box's "Visit Quillon".
inline constexpr const char* maker_web_address = "https://quillon.example/hopscope/";
// The page with the detailed map files, opened by the Zoom Error dialog's "Get Maps".
inline constexpr const char* maps_download_address = "https://quillon.example/hopscope/maps/";

// The maker's notice of the start-up dialog and the about box.
inline constexpr const char* maker_notice = "Made by Quillon Software";
// The version line of the start-up dialog and the about box.
inline constexpr const char* version_line = "Version 1.4.3";

} // namespace hop
