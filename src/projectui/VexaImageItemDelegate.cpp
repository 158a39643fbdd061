#include "projectui/VexaImageItemDelegate.h"

VexaImageItemDelegate::VexaImageItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}
