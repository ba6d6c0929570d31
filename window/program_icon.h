#pragma once

#include <QIcon>

// Icon 128 with every size it was drawn in, so that small places get the
// hand-made small images rather than a shrunken large one.
QIcon ProgramIcon();
