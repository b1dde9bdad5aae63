/*
 * Builds one trait pill: a frame holding a 20 px remote icon and a label with the active level.
 * Its tooltip gives the name, the unit count, the active level and all tier thresholds joined by
 * "/". When the definition has no name, the key is used instead, both as the icon's fallback text
 * and in the tooltip.
 */
#include "velkor/ui/pick/trait_pill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>

#include "velkor/ui/widgets/remote_image.h"

namespace velkor {

TraitPill::TraitPill(const QString &key, int count, int active_level, const TraitInfo &definition, QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("traitPill"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 4, 0);
    layout->setSpacing(2);
    const QString name = definition.name.isEmpty() ? key : definition.name;
    auto *icon = new RemoteImage(definition.icon, 0, this);
    icon->setFixedSize(20, 20);
    icon->set_fallback_name(name);
    layout->addWidget(icon);
    auto *level = new QLabel(QString::number(active_level), this);
    level->setObjectName(QStringLiteral("traitCount"));
    layout->addWidget(level);
    QStringList levels;
    // Tiers {2, 4, 6} become "2/4/6". An empty definition lists no tiers.
    for (int value : definition.levels) levels << QString::number(value);
    setToolTip(QStringLiteral("%1 · %2人（激活 %3）\n激活档位：%4")
                   .arg(name, QString::number(count), QString::number(active_level), levels.join('/')));
}

}  // namespace velkor
