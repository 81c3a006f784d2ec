#pragma once
// Whether the application is the active one, as a source that screens observe. The system
// source follows QGuiApplication's application state; tests make their own instance and
// emit the signal themselves.

#include <QObject>

namespace corvanta {

class ApplicationActivity : public QObject {
    Q_OBJECT

public:
    explicit ApplicationActivity(QObject* parent = nullptr);

    /// The process's source over QGuiApplication::applicationStateChanged (created on first use,
    /// owned by the application object). Needs a QGuiApplication.
    static ApplicationActivity* system();

signals:
    /// The application stopped being the active one (another application took the focus).
    void resignedActive();
    /// The application became the active one again.
    void becameActive();
};

}  // namespace corvanta
