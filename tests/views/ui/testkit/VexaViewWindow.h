#pragma once
// The central parts of the window that the view and project actions find by name (image view in its scroll area,
// spectral plot, class and image lists, status bar), made as the window makes them, in a folder of their own.
// A fixture adds the actions its tests need, then makes the workbench: the workbench looks its parts up by name.

#include "views/ui/VexaImageListWidget.h"
#include "views/ui/VexaImageWidget.h"
#include "views/ui/VexaSpectralPlot.h"
#include "workbench/VexaWorkbench.h"
#include "workbench/testkit/VexaScriptedPrompts.h"

#include <QListWidget>
#include <QScrollArea>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

struct VexaViewWindow {
    QTemporaryDir dir;
    QWidget root;
    VexaScriptedPrompts prompts;
    std::unique_ptr<VexaWorkbench> bench;
    QVBoxLayout *layout = nullptr;
    QScrollArea *area = nullptr;
    VexaImageWidget *view = nullptr;
    VexaSpectralPlot *plot = nullptr;
    QListWidget *classes = nullptr;
    VexaImageListWidget *imageListWidget = nullptr;
    QStatusBar *status = nullptr;
    QString error;

    VexaViewWindow()
    {
        layout = new QVBoxLayout(&root);
        area = new QScrollArea(&root);
        view = new VexaImageWidget(area, &root);
        view->setObjectName(QStringLiteral("imageWidget"));
        view->setPromptService(&prompts);
        area->setWidget(view);
        area->setWidgetResizable(false);
        layout->addWidget(area);
        plot = new VexaSpectralPlot(&root);
        plot->setObjectName(QStringLiteral("spectralPlot"));
        plot->setPromptService(&prompts);
        layout->addWidget(plot);
        classes = new QListWidget(&root);
        classes->setObjectName(QStringLiteral("classList"));
        imageListWidget = new VexaImageListWidget(&root);
        imageListWidget->setObjectName(QStringLiteral("imageListWidget"));
        status = new QStatusBar(&root);
        status->setObjectName(QStringLiteral("statusBar"));
    }

    // The header of scene<i> that the fixture's oracle wrote into its folder.
    QString hdr(int i) const { return dir.path() + QStringLiteral("/scene%1.hdr").arg(i); }
};
