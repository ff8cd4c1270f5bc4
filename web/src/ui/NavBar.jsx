import { levelForXp, XP_TOTAL } from '../collection/levels.js';
import { T } from '../texts.js';
import { BrandMark } from './BrandMark.jsx';
import { TABS } from './tabs.js';
import './NavBar.css';

// The page's own language, not the web view's default locale, which an
// unset system locale makes one that groups no digits ("1240").
const pageLocale = () => document.documentElement.lang || undefined;

export function NavBar({ tab, onTab }) {
  return (
    <nav className="nav">
      <div className="nav-inner">
        <BrandMark />
        <div className="nav-tabs" role="tablist">
          {TABS.map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={tab === id ? 'nav-tab on' : 'nav-tab'}
              data-tab={id}
              onClick={() => onTab(id)}
            >
              {T.tabs[id]}
            </button>
          ))}
        </div>
        <div className="level-badge">{T.level(levelForXp(XP_TOTAL), XP_TOTAL, pageLocale())}</div>
      </div>
    </nav>
  );
}
