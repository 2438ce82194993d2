#pragma once
// Resources compiled into a static library must be registered once before use.

#include <QString>

void initAssets();

namespace Assets {
inline const QString publicSansRegular = QStringLiteral(":/packages/kelvaro_core/fonts/PublicSans-Regular.ttf");
inline const QString publicSansBold = QStringLiteral(":/packages/kelvaro_core/fonts/PublicSans-Bold.ttf");
inline const QString notoNaskhArabic = QStringLiteral(":/packages/kelvaro_records/fonts/NotoNaskhArabic-Regular.ttf");
} // namespace Assets
