#pragma once
// Role lists for dataChanged, built once: a list per notification would
// allocate on every repaint of the live grids.

#include <QList>
#include <Qt>

namespace ui {

inline const QList<int>& displayRoles()
{
    static const QList<int> roles{Qt::DisplayRole};
    return roles;
}

inline const QList<int>& backgroundRoles()
{
    static const QList<int> roles{Qt::BackgroundRole};
    return roles;
}

} // namespace ui
