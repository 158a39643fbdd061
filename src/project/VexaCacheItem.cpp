/*
 * Holds either a cube or an image; a dying item nulls the outside slot that still points at its
 * cube.
 */
#include "project/VexaCacheItem.h"

#include "images/VexaSpectralCube.h"

#include <QImage>

VexaCacheItem::VexaCacheItem(VexaSpectralCube *cube, VexaSpectralCube **currentSlot)
    : m_cube(cube), m_currentSlot(currentSlot)
{
}

VexaCacheItem::VexaCacheItem(QImage *image) : m_image(image) {}

VexaCacheItem::~VexaCacheItem()
{
    if (m_currentSlot && m_cube && *m_currentSlot == m_cube.get())
        *m_currentSlot = nullptr;
}
