// The conversation view before the first message: a greeting for the time of day.
import { ChevronRight } from 'lucide-react';
import { Button } from '../controls';
import type { Greeting } from './greetings';
import logo from './logo-mark.png';

export interface WelcomeScreenProps {
  greeting: Greeting;
  ready: boolean;
  openSettings(): void;
}

export function WelcomeScreen({ greeting, ready, openSettings }: WelcomeScreenProps) {
  return (
    <div className="welcome">
      <img className="welcome-logo" src={logo} alt="" width={56} height={56} />
      <h1>
        {greeting.first}
        <br />
        <span>{greeting.second}</span>
      </h1>
      {ready && (
        <>
          <p className="welcome-note">
            <span className="status-dot lit" aria-hidden />
            Your model is ready when you are.
          </p>
          <Button variant="ghost" className="welcome-settings" onClick={openSettings}>
            Make yourself at home
            <ChevronRight size={15} aria-hidden />
          </Button>
        </>
      )}
    </div>
  );
}
