#pragma once

#include <QtGlobal>

namespace lumivane::AppColors {

// The colours whose meaning is the same on every screen, beside the selected accent
// (32-bit ARGB).
inline constexpr quint32 background = 0xFF0E1117; // page background, scaffold and app bar
inline constexpr quint32 surface = 0xFF161B24; // cards, panels, dialogs, list sheets
inline constexpr quint32 raisedSurface = 0xFF1F2633; // chips, pills, snack bars, drop-downs
inline constexpr quint32 outline = 0xFF2B3445; // outlines and dividers
inline constexpr quint32 primaryText = 0xFFF8FAFC;
inline constexpr quint32 secondaryText = 0xFF9CA3AF; // also inactive icons
inline constexpr quint32 success = 0xFF34D399; // active, ready
inline constexpr quint32 error = 0xFFF87171; // destructive action, muted volume
inline constexpr quint32 warning = 0xFFFBBF24; // server stopped

} // namespace lumivane::AppColors
