// Stands in for a part of the page that throws while it is drawn, so the rest of the page stays.
// The part is drawn again when one of its reset keys changes, or when the fallback retries.
import { Component, type ReactNode } from 'react';

export interface ErrorBoundaryProps {
  fallback(retry: () => void): ReactNode;
  resetKeys?: readonly unknown[];
  children?: ReactNode;
}

interface ErrorBoundaryState {
  failed: boolean;
  keys: readonly unknown[];
}

const noKeys: readonly unknown[] = [];

const sameKeys = (one: readonly unknown[], other: readonly unknown[]) => one.length === other.length && one.every((key, index) => Object.is(key, other[index]));

export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  override state: ErrorBoundaryState = { failed: false, keys: this.props.resetKeys ?? noKeys };

  static getDerivedStateFromError(): Partial<ErrorBoundaryState> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: ErrorBoundaryProps, state: ErrorBoundaryState): Partial<ErrorBoundaryState> | null {
    const keys = props.resetKeys ?? noKeys;
    if (sameKeys(keys, state.keys)) return null;
    return { failed: false, keys };
  }

  private readonly retry = () => this.setState({ failed: false });

  override render() {
    return this.state.failed ? this.props.fallback(this.retry) : this.props.children;
  }
}
