#pragma once
// An editor session for tests that only look at the editor: any write is a fault of the test.

#include "corvanta/editor/EditorSession.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::testing {

class UnwrittenSession final : public EditorSession {
public:
    bool canWrite() const override { return true; }
    void save(davivived::ItemDraft, std::optional<std::string>, SaveDone) override {
        ADD_FAILURE() << "the editor saved";
    }
    void trash(std::string, ResultDone) override { ADD_FAILURE() << "the editor trashed"; }
    void saveToOrganization(davivived::ItemDraft, std::string, std::vector<std::string>, SaveDone) override {
        ADD_FAILURE() << "the editor saved to an organisation";
    }
    void authorizeWrites(std::string_view, ResultDone) override { ADD_FAILURE() << "the editor asked to write"; }
    std::optional<std::string> errorMessage() const override { return std::nullopt; }
    void clearErrorMessage() override {}
};

}  // namespace corvanta::testing
