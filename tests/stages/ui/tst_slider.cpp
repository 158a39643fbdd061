// The speed slider's coarse and fine levels: the range each level spans, the absolute value kept (truncated)
// across a level change, and the levels it refuses.

#include "stages/ui/VexaVariablePrecisionSlider.h"

#include <QSignalSpy>
#include <QTest>

class TestSlider : public QObject {
    Q_OBJECT

private slots:
    void rangesAndLevelChanges_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("startLevel");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("newLevel");
        QTest::addColumn<int>("lower");
        QTest::addColumn<int>("upper");
        QTest::addColumn<int>("newPosition");
        QTest::addColumn<int>("absolute");
        // At level 0 one step is 10 units; 350 at level 1 is clamped to the fine range's top.
        QTest::newRow("coarse to fine clamps") << 10 << 700 << 0 << 35 << 1 << 10 << 70 << 70 << 70;
        // Back to coarse truncates: 65 units are 6 coarse steps, 60 units.
        QTest::newRow("fine to coarse truncates") << 10 << 700 << 1 << 65 << 0 << 1 << 70 << 6 << 60;
        // A minimum that is no multiple of the step rounds up, a maximum down.
        QTest::newRow("bounds round inwards") << 15 << 709 << 1 << 15 << 0 << 2 << 70 << 2 << 20;
    }
    void rangesAndLevelChanges()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, startLevel);
        QFETCH(int, position);
        QFETCH(int, newLevel);
        QFETCH(int, lower);
        QFETCH(int, upper);
        QFETCH(int, newPosition);
        QFETCH(int, absolute);
        VexaVariablePrecisionSlider slider;
        slider.setValues(min, max, 1);
        slider.setPrecisionLevel(startLevel);
        slider.setValue(position);
        QSignalSpy values(&slider, &QSlider::valueChanged);
        QSignalSpy levels(&slider, &VexaVariablePrecisionSlider::precisionLevelChanged);
        slider.setPrecisionLevel(newLevel);
        QCOMPARE(slider.minimum(), lower);
        QCOMPARE(slider.maximum(), upper);
        QCOMPARE(slider.value(), newPosition);
        QCOMPARE(slider.absoluteValue(), absolute);
        QCOMPARE(levels.count(), 1);
        QCOMPARE(levels.at(0).at(0).toInt(), newLevel);
        // Listeners hear of the change at least once, even when the clamped position stayed.
        QVERIFY(!values.isEmpty());
    }

    void coarseLevelSpansTheWholeRange()
    {
        VexaVariablePrecisionSlider slider;
        QCOMPARE(slider.minimum(), 0);
        QCOMPARE(slider.maximum(), 0);
        slider.setValues(10, 700, 1);
        QCOMPARE(slider.minimum(), 1);
        QCOMPARE(slider.maximum(), 70);
        slider.setValue(35);
        QCOMPARE(slider.absoluteValue(), 350);
        // Without fine mode the slider counts in units.
        slider.setValues(2, 21, 0);
        QCOMPARE(slider.precisionLevel(), 0);
        QCOMPARE(slider.minimum(), 2);
        QCOMPARE(slider.maximum(), 21);
    }

    void refusedLevelsChangeNothing()
    {
        VexaVariablePrecisionSlider slider;
        slider.setValues(10, 700, 1);
        slider.setValue(35);
        QSignalSpy values(&slider, &QSlider::valueChanged);
        QSignalSpy levels(&slider, &VexaVariablePrecisionSlider::precisionLevelChanged);
        slider.setPrecisionLevel(-1);
        slider.setPrecisionLevel(2);
        QCOMPARE(levels.count(), 0);
        QCOMPARE(values.count(), 0);
        QCOMPARE(slider.precisionLevel(), 0);
        QCOMPARE(slider.absoluteValue(), 350);
    }

    void fewerLevelsLowerTheCurrentOne()
    {
        VexaVariablePrecisionSlider slider;
        slider.setValues(10, 700, 1);
        slider.setPrecisionLevel(1);
        QSignalSpy levels(&slider, &VexaVariablePrecisionSlider::precisionLevelChanged);
        slider.setValues(10, 70, 0);
        QCOMPARE(slider.precisionLevel(), 0);
        QCOMPARE(levels.count(), 1);
        QCOMPARE(levels.at(0).at(0).toInt(), 0);
    }
};

QTEST_MAIN(TestSlider)
#include "tst_slider.moc"
