#include "ui/qt/QtTrayIcon.h"

#include <QBuffer>
#include <QImageReader>

QtTrayIcon::QtTrayIcon(QObject* parent) : QObject(parent)
{
    connect(&m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { operation.raise(operationCode(reason)); });
}

bool QtTrayIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::set(const std::vector<unsigned char>& iconData, const std::string& tip)
{
    m_tray.setIcon(iconFromData(iconData));
    m_tray.setToolTip(QString::fromStdString(tip));
    m_tray.show();
}

QIcon QtTrayIcon::iconFromData(const std::vector<unsigned char>& iconData)
{
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(iconData.data()),
                                               qsizetype(iconData.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (reader.jumpToImage(i))
            icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

int QtTrayIcon::operationCode(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Context:
        return RightClick;
    case QSystemTrayIcon::Trigger:
        return LeftClick;
    case QSystemTrayIcon::DoubleClick:
        return DoubleClick;
    case QSystemTrayIcon::MiddleClick:
        return MiddleClick;
    case QSystemTrayIcon::Unknown:
        break;
    }
    return Unknown;
}
