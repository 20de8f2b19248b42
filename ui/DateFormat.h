#pragma once

#include <QString>

#include <string>

namespace ui {

// Turns a date pattern of the process-wide format settings (d dd m mm yy
// yyyy, "/" for the date separator, literal text in quotes) into the
// display format of a Qt date editor, with the separator written out.
QString qtDateFormat(const std::string& pattern, char dateSeparator);

// The short date format of the process-wide format settings, for Qt.
QString shortDateDisplayFormat();

} // namespace ui
