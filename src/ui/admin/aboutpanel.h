#pragma once

#include <QWidget>

// "О программе": the program's name, its version from the build and a few words about it.
class AboutPanel : public QWidget {
    Q_OBJECT
public:
    explicit AboutPanel(QWidget* parent = nullptr);
    static QString version();

signals:
    void closeRequested();
};
