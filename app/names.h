#pragma once
// The names of the program's windows and controls, one constant each. Each constant is spelled as
// the name it holds, so that a search for a name finds its constant and every use; a misspelt
// name no longer compiles.
namespace ferrowick::names {

// main_window and its controls.
inline constexpr const char* main_window = "main_window";
inline constexpr const char* banner_picture = "banner_picture";
inline constexpr const char* browser = "browser";
inline constexpr const char* order_list = "order_list";
inline constexpr const char* default_hint_label = "default_hint_label";
inline constexpr const char* more_software_button = "more_software_button";
inline constexpr const char* hide_button = "hide_button";
inline constexpr const char* out_of_range_label = "out_of_range_label";
inline constexpr const char* minutes_edit = "minutes_edit";
inline constexpr const char* minutes_label = "minutes_label";
inline constexpr const char* cover_label = "cover_label";
inline constexpr const char* negative_count_label = "negative_count_label";
inline constexpr const char* neutral_count_label = "neutral_count_label";
inline constexpr const char* buyer_nick_edit = "buyer_nick_edit";
inline constexpr const char* lookup_button = "lookup_button";
inline constexpr const char* stop_button = "stop_button";
inline constexpr const char* start_button = "start_button";
inline constexpr const char* last_name_label = "last_name_label";
inline constexpr const char* order_number_label = "order_number_label";

// alert_window and its controls.
inline constexpr const char* alert_window = "alert_window";
inline constexpr const char* copy_hint_label = "copy_hint_label";
inline constexpr const char* copy_button = "copy_button";
inline constexpr const char* close_timer = "close_timer";
inline constexpr const char* alert_text_label = "alert_text_label";
inline constexpr const char* alert_order_label = "alert_order_label";

}  // namespace ferrowick::names
