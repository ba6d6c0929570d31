#pragma once
// The order of the zone list, on screen and in config.ini (zone0 first):
// alphabetical as a reader expects, letter case aside and ё beside е.

#include <QString>

bool ZoneNameLess(const QString& a, const QString& b);
