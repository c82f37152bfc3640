#pragma once

#include <string>

class MessageObject;

// Switching the identity environment with the stage-redirection tool, and the troubleshooter. Each replies "true".

std::string ApplyStageRedirection(const MessageObject& message);
std::string RevertStageRedirection(const MessageObject& message);
std::string LaunchLumoTroubleShooter(const MessageObject& message);

/// Whether the switch makes sense (the tool exists, the environment differs) and the user granted administrator
/// rights; asks the user and waits for the answer.
bool checkRedirectionPrerequisites(bool toStage);
