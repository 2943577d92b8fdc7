#pragma once
#include <QLoggingCategory>

namespace pf {
Q_DECLARE_LOGGING_CATEGORY(lcPanels)
} // namespace pf
