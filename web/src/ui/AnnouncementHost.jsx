import { useEffect, useRef, useState } from 'react';
import { ANNOUNCEMENTS, pickAnnouncement } from '../onboarding/announcements.js';
import { markSeen, readSeen } from '../onboarding/storage.js';
import { AnnouncementModal, LEAVE_MS } from './AnnouncementModal.jsx';

// How long after the page starts the first unseen announcement shows.
export const ANNOUNCE_DELAY_MS = 650;

export function AnnouncementHost({ onCta }) {
  const [shown, setShown] = useState(null);
  const [leaving, setLeaving] = useState(false);
  const timers = useRef([]);

  useEffect(() => {
    const list = timers.current;
    list.push(setTimeout(() => setShown(pickAnnouncement(ANNOUNCEMENTS, readSeen()) ?? null), ANNOUNCE_DELAY_MS));
    return () => list.forEach(clearTimeout);
  }, []);

  if (!shown) return null;
  const onClose = (acted, dontShow) => {
    if (acted || dontShow) markSeen(shown.id);
    setLeaving(true);
    timers.current.push(
      setTimeout(() => {
        setShown(null);
        setLeaving(false);
      }, LEAVE_MS),
    );
  };
  return <AnnouncementModal announcement={shown} onClose={onClose} onCta={onCta} leaving={leaving} />;
}
