#pragma once

#include "background.h"

#include <QByteArray>
#include <QString>

// A gray or RGB image as a baseline JPEG file of that quality (1 to 100), colour with its
// chroma at half resolution both ways, by libjpeg. Empty with the reason in *error when
// libjpeg fails (out of memory).
QByteArray SamplesJpeg(const SampleImage &image, int quality, QString *error);
