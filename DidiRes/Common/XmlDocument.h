// The XML document wrapper shared by the main program, the music library server and
// the track editor.
#pragma once

#include "DidiRes/Common/CheckNonEmpty.h"
#include "DidiRes/Common/XmlDocumentReader.h"
#include "DidiRes/Common/XmlDocumentWriter.h"
#include "DidiRes/Common/XmlParseError.h"
