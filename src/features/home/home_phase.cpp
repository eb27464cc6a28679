/*
 * Keeps count of overlapping flows through the lifetime of Hold objects: creating one raises its
 * phase's running and begun counts, destroying it lowers running only.
 */
#include "features/home/home_phase.h"

#include <QMetaEnum>

namespace lirano {

QLatin1String phaseName(HomePhase phase) {
  return QLatin1String(QMetaEnum::fromType<HomePhase>().valueToKey(int(phase)));
}

HomePhases::Hold::Hold(QObject *owner, HomePhases &phases, HomePhase phase)
    : m_owner(owner), m_phases(&phases), m_phase(phase) {
  ++m_phases->m_running[index(phase)];
  ++m_phases->m_begun[index(phase)];
}

HomePhases::Hold::~Hold() {
  if (m_owner)
    --m_phases->m_running[index(m_phase)];
}

bool HomePhases::restartPlanned() const {
  return running(HomePhase::restarting) > 0 || running(HomePhase::fallingBack) > 0 ||
         running(HomePhase::switchingBack) > 0;
}

HomePhase HomePhases::current() const {
  // The test runs before the decrement, so i goes from the last phase down to 1.
  for (std::size_t i = kCount; i-- > 1;)
    if (m_running[i] > 0)
      return HomePhase(i);
  return HomePhase::idle;
}

} // namespace lirano
