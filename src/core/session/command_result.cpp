#include "command_result.hpp"

#include "hierarchy.hpp"

namespace tallyloom {

const char* item_type_key(NodeKind kind) {
    switch (kind) {
        case NodeKind::Project: return "item_project";
        case NodeKind::WorkPackage: return "item_workpackage";
        case NodeKind::Task: return "item_task";
        case NodeKind::Activity: return "item_activity";
        default: return "";
    }
}

const char* column_key(int status) {
    switch (status) {
        case STATUS_TODO: return "status_todo";
        case STATUS_IN_PROGRESS: return "status_inprogress";
        default: return "status_done";
    }
}

}  // namespace tallyloom
