#pragma once
// The program's fixed addresses. They are build settings: each executable links one definition of
// them (generated from settings.cpp.in), so that the rest of the program is built once for all.
// Each is a constant initialised from a literal, so it holds its value before any dynamic
// initialisation runs.
namespace ferrowick {
extern const char* const LOGIN_PAGE_URL;
extern const char* const CONFIG_PAGE_URL;
extern const char* const RATING_SERVICE_HOST;
extern const char* const MAKER_SITE_URL;
}  // namespace ferrowick
