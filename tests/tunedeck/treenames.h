#pragma once
// The names a player's folder lists, sorted (the tunedeck tests).
#include "tracktrees.h"

#include <QStringList>

inline QStringList names(const pf::tunedeck::TrackTrees &trees, const QString &path)
{
    QStringList out;
    if (auto items = trees.itemsForPath(path))
        for (const auto &item : *items)
            out << item.first;
    out.sort();
    return out;
}
