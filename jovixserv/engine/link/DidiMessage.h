// The common part of the four link messages: response flag, type and parameters.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "jovixserv/engine/link/IDidiMessage.h"

class CDidiMessage : public IDidiMessage {
public:
    int GetParamCount() override;
    const char* GetParamValue(int index) override;
    int AddParam(const char* name, const char* value) override;
    bool IsResponse() override;
    int GetType() override;

protected:
    CDidiMessage(int type, bool response);

    // The text form: the word, then for each parameter one blank and its value, the
    // name written before the value when `withNames` is set.
    int SerializeText(char* out, const char* word, bool withNames) const;

private:
    bool m_response;
    int m_type;
    std::vector<std::pair<std::string, std::string>> m_params;
};
