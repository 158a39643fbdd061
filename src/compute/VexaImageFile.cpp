#include "compute/VexaImageFile.h"

#include "compute/VexaComputeException.h"
#include "compute/VexaCvView.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace vx {

Array loadImage(const std::string &path, bool color)
{
    const int flags = cv::IMREAD_ANYDEPTH | (color ? cv::IMREAD_COLOR : cv::IMREAD_GRAYSCALE);
    cv::Mat f;
    // The codecs throw for pictures they refuse to decode (a stated size beyond their limits, say) and the
    // conversions when memory runs out; callers only know this layer's exception.
    try {
        cv::Mat m = cv::imread(path, flags);
        if (m.empty())
            throw Exception("cannot read the picture " + path);
        if (color)
            cv::cvtColor(m, m, cv::COLOR_BGR2RGB);
        m.convertTo(f, CV_32F);
    } catch (const cv::Exception &e) {
        throw Exception("cannot read the picture " + path + ": " + e.err);
    }
    return fromCv(f);
}

} // namespace vx
