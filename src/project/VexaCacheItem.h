#pragma once
// One entry of the project's image cache: either a loaded cube or a rendered decision picture, owned by the
// cache and deleted when the cache evicts or drops it. A cube entry may be told which project slot points at
// its cube, so that eviction clears that pointer instead of leaving it dangling.

#include <memory>

class QImage;
class VexaSpectralCube;

class VexaCacheItem {
public:
    // Takes ownership of cube; *currentSlot is set to null when this entry goes while it points at the cube.
    explicit VexaCacheItem(VexaSpectralCube *cube, VexaSpectralCube **currentSlot = nullptr);
    // Takes ownership of image.
    explicit VexaCacheItem(QImage *image);
    ~VexaCacheItem();
    VexaCacheItem(const VexaCacheItem &) = delete;
    VexaCacheItem &operator=(const VexaCacheItem &) = delete;

    VexaSpectralCube *cube() const { return m_cube.get(); }
    QImage *image() const { return m_image.get(); }

private:
    std::unique_ptr<VexaSpectralCube> m_cube;
    std::unique_ptr<QImage> m_image;
    VexaSpectralCube **m_currentSlot = nullptr;
};
