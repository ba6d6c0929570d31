#pragma once
// The tray icon's look while a check or a synchronisation fails: the
// program's own icon with a red mark, drawn pixel for pixel at each tray size.

#include <QIcon>

// The sizes notification areas ask for, each drawn on its own.
inline constexpr int kTrayIconSizes[] = {16, 22, 24, 32, 48, 64};

QIcon FailureIcon(const QIcon& base);
