/*
 * Checks the bridges between vx arrays and the Armadillo and OpenCV matrix types. Read views must
 * point into the array's own memory, write views must first separate the array from copies that
 * share it, and conversions back must restore the array's layout. Because dimension 0 is
 * contiguous, it becomes the row index in Armadillo but the column, or x, in OpenCV.
 */
#include <QtTest>

#include "compute/VexaArmaView.h"
#include "compute/VexaArrayOps.h"
#include "compute/VexaCvView.h"
#include "support/ArrayTestUtil.h"

using vx::Array;
using vx::Dims;
using vx::DType;

class TstViews : public QObject {
    Q_OBJECT
private slots:
    void armadilloViewsShareTheBuffer();
    void armadilloWriteViewsDetachFirst();
    void openCvRowsAreTheSecondDimension();
    void openCvWriteViewsDetachAndCopiesBack();
};

void TstViews::armadilloViewsShareTheBuffer()
{
    // 2 bands x 3 samples: samples are columns.
    const Array a = f32(Dims(2, 3), {1, 2, 3, 4, 5, 6});
    const arma::fmat m = vx::armaMat<float>(a);
    // Equal pointers prove that the view made no copy, so the array must outlive the view.
    QCOMPARE(m.memptr(), a.data<float>());
    QCOMPARE(int(m.n_rows), 2);
    // Row 1, column 2 is element 1 + 2 * 2 = 5 in memory, which holds 6.
    QCOMPARE(m(1, 2), 6.0f);
    const arma::fcube c = vx::armaCube<float>(vx::moddims(a, Dims(1, 3, 2)));
    QCOMPARE(int(c.n_slices), 2);
    QCOMPARE(c(0, 0, 1), 4.0f);
    QCOMPARE(vx::armaCol<float>(a)(4), 5.0f);
    // An explicit shape regroups the same six elements; column 1 of a 3 x 2 view starts at element
    // 3.
    QCOMPARE(vx::armaMat<float>(a, 3, 2)(0, 1), 4.0f);
    // The shape must cover the elements exactly, and 4 x 2 would need eight. The element type must
    // match too, since a view cannot convert.
    QVERIFY_EXCEPTION_THROWN(vx::armaMat<float>(a, 4, 2), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(vx::armaMat<double>(a), vx::Exception);
    const Array back = vx::fromArma(arma::fmat(m.t()));
    QCOMPARE(back.dims(), Dims(3, 2));
    QCOMPARE(valuesOf(back), valuesOf(vx::transpose(a)));
}

void TstViews::armadilloWriteViewsDetachFirst()
{
    const Array original = f32(Dims(2, 2), {1, 2, 3, 4});
    Array copy = original;
    // Taking the write view is what separates copy from original, so it has to happen before any
    // write.
    arma::fmat w = vx::armaMatMut<float>(copy);
    w *= 2.0f; // in place through the view
    QCOMPARE(valuesOf(copy), (std::vector<double>{2, 4, 6, 8}));
    QCOMPARE(valuesOf(original), (std::vector<double>{1, 2, 3, 4}));
    // The view is strict: a size-changing assignment throws instead of silently reallocating.
    QVERIFY_EXCEPTION_THROWN(w = arma::fmat(3, 3, arma::fill::zeros), std::logic_error);
}

void TstViews::openCvRowsAreTheSecondDimension()
{
    // A 3-wide, 2-high u16 image: pixel (x, y) is element x + 3 y.
    const Array img = arrayOf(Dims(3, 2), std::vector<uint16_t>{0, 1, 2, 10, 11, 12});
    const cv::Mat m = vx::cvMat(img);
    QCOMPARE(m.rows, 2);
    QCOMPARE(m.cols, 3);
    QCOMPARE(m.type(), CV_16U);
    // Row 1, column 2 is element 2 + 3 * 1 = 5, which holds 12.
    QCOMPARE(int(m.at<uint16_t>(1, 2)), 12);
    QCOMPARE(static_cast<const void *>(m.data), img.raw());
    const Array cube = vx::join(2, img, img + 100.0);
    QCOMPARE(int(vx::cvPlane(cube, 1).at<uint16_t>(0, 1)), 101);
    // A single Mat covers one plane only, so a two-plane cube needs cvPlane with plane 0 or 1.
    QVERIFY_EXCEPTION_THROWN(vx::cvMat(cube), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(vx::cvPlane(cube, 2), vx::Exception);
    QVERIFY_EXCEPTION_THROWN(vx::cvMat(vx::zeros(Dims(2, 2), DType::u32)), vx::Exception);
}

void TstViews::openCvWriteViewsDetachAndCopiesBack()
{
    const Array original = vx::zeros(Dims(4, 3), DType::u8);
    Array copy = original;
    cv::Mat m = vx::cvMatMut(copy);
    m.at<uint8_t>(2, 1) = 9; // row 2 = y, column 1 = x
    // Pixel (x 1, y 2) of a 4-wide image is element 1 + 4 * 2 = 9.
    QCOMPARE(valuesOf(copy)[1 + 4 * 2], 9.0);
    QCOMPARE(vx::sumAll(original), 0.0);

    // A non-continuous region (a column range of a larger image) and a three-channel image.
    cv::Mat big(3, 5, CV_32F);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            big.at<float>(y, x) = float(x + 10 * y);
    // The region is 2 wide, but its rows still start 5 floats apart, so the gaps must be skipped
    // when copying.
    const Array roi = vx::fromCv(big(cv::Rect(1, 0, 2, 3)));
    QCOMPARE(roi.dims(), Dims(2, 3));
    QCOMPARE(valuesOf(roi), (std::vector<double>{1, 2, 11, 12, 21, 22}));
    cv::Mat bgr(1, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    const Array c = vx::fromCv(bgr);
    // Interleaved channels become dimension 0, followed by width and height, which keeps the
    // values in memory order.
    QCOMPARE(c.dims(), Dims(3, 2, 1));
    QCOMPARE(valuesOf(c), (std::vector<double>{1, 2, 3, 1, 2, 3}));
}

QTEST_GUILESS_MAIN(TstViews)
#include "tst_views.moc"
