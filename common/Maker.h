// Facts about the maker that both the editor and the upgrader show.
#pragma once

namespace maker
{

// The maker's web site: the about box links to it and the upgrader's offline
// instruction names it as the place to download firmware.
inline constexpr const char* webSiteUrl = "https://www.zelvik.example";

// The maker's firmware server: the catalogue files and the images lie below it.
inline constexpr const char* firmwareServerBaseUrl = "https://firmware.zelvik.example/";

} // namespace maker
